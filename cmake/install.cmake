# Installs the plant library as a CMake package:
#   find_package(plantsim REQUIRED)
#   target_link_libraries(app PRIVATE plantsim::plantsim)
include(CMakePackageConfigHelpers)

install(TARGETS plantsim EXPORT plantsimTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/plantsim
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

set(plantsim_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/plantsim)
install(EXPORT plantsimTargets NAMESPACE plantsim:: DESTINATION ${plantsim_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/plantsimConfig.cmake.in
  ${PROJECT_BINARY_DIR}/plantsimConfig.cmake INSTALL_DESTINATION ${plantsim_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/plantsimConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/plantsimConfig.cmake
  ${PROJECT_BINARY_DIR}/plantsimConfigVersion.cmake DESTINATION ${plantsim_cmake_dir})
