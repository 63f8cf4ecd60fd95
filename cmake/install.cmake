# Installs the plant as a CMake package, with its command and plug-ins:
#
#   <prefix>/include/plantsim/           the public headers
#   <prefix>/lib/libplantsim*.a or .so   plantsim, plantsim_scenario, plantsim_dataset
#   <prefix>/lib/cmake/plantsim/         find_package(plantsim [COMPONENTS scenario dataset])
#   <prefix>/lib/plantsim/               the HDF5 and MAT writers' modules
#   <prefix>/bin/plantsim                the command
#   <prefix>/lib/plantsim/mex/           the plug-ins and their help files
#                                        (addpath there in Octave or MATLAB)
#
# (lib is CMAKE_INSTALL_LIBDIR.) Included at the end of the top-level list
# file, when the targets of the hosts exist.
include(CMakePackageConfigHelpers)

set(plant_installed_libraries plantsim)
foreach(library IN ITEMS plantsim_scenario plantsim_dataset)
  if(TARGET ${library})
    list(APPEND plant_installed_libraries ${library})
  endif()
endforeach()
install(TARGETS ${plant_installed_libraries} EXPORT plantsimTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET plantsim_hdf5)
  install(TARGETS plantsim_hdf5 plantsim_mat LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/plantsim)
endif()
# The headers of the libraries this build has: scenario.h, run.h and
# signals.h need the scenario library, dataset.h the dataset library.
set(plant_left_headers "")
if(NOT TARGET plantsim_scenario)
  list(APPEND plant_left_headers scenario.h run.h signals.h)
endif()
if(NOT TARGET plantsim_dataset)
  list(APPEND plant_left_headers dataset.h)
endif()
list(TRANSFORM plant_left_headers PREPEND "PATTERN;" OUTPUT_VARIABLE plant_header_patterns)
if(plant_left_headers)
  list(APPEND plant_header_patterns EXCLUDE)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/plantsim
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h" ${plant_header_patterns})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/plantsim)

set(plantsim_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/plantsim)
install(EXPORT plantsimTargets NAMESPACE plantsim:: DESTINATION ${plantsim_cmake_dir})
# What the package's config file needs to know of this build: whether the
# libraries are static (then a consumer links their private libraries too,
# which the config file finds) and which components it holds.
if(BUILD_SHARED_LIBS)
  set(PLANT_PACKAGE_STATIC FALSE)
else()
  set(PLANT_PACKAGE_STATIC TRUE)
endif()
set(PLANT_PACKAGE_FORMAT_MODULES FALSE)
if(TARGET plantsim_hdf5)
  set(PLANT_PACKAGE_FORMAT_MODULES TRUE)
endif()
set(PLANT_PACKAGE_SCENARIO FALSE)
set(PLANT_PACKAGE_DATASET FALSE)
if(TARGET plantsim_scenario)
  set(PLANT_PACKAGE_SCENARIO TRUE)
endif()
if(TARGET plantsim_dataset)
  set(PLANT_PACKAGE_DATASET TRUE)
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/plantsimConfig.cmake.in
  ${PROJECT_BINARY_DIR}/plantsimConfig.cmake INSTALL_DESTINATION ${plantsim_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/plantsimConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/plantsimConfig.cmake
  ${PROJECT_BINARY_DIR}/plantsimConfigVersion.cmake DESTINATION ${plantsim_cmake_dir})

# A shared build's programs find the libraries beside them: bin/../lib
# (PLANT_BIN_TO_LIB, from the top-level list file).
if(TARGET plantsim_cli)
  if(BUILD_SHARED_LIBS AND NOT APPLE AND NOT WIN32)
    set_target_properties(plantsim_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${PLANT_BIN_TO_LIB}")
  endif()
  install(TARGETS plantsim_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The plug-ins carry the model statically and need nothing beside them but
# their help files.
set(PLANT_INSTALL_MEXDIR ${CMAKE_INSTALL_LIBDIR}/plantsim/mex CACHE STRING
  "Where the plug-ins and their help files are installed, under the prefix")
set(plant_installed_plugins "")
foreach(name IN ITEMS plantstart plantstep plantcontrol)
  foreach(host IN ITEMS octave matlab)
    if(TARGET ${name}_${host})
      list(APPEND plant_installed_plugins ${name}_${host})
    endif()
  endforeach()
endforeach()
if(plant_installed_plugins)
  install(TARGETS ${plant_installed_plugins}
    LIBRARY DESTINATION ${PLANT_INSTALL_MEXDIR} RUNTIME DESTINATION ${PLANT_INSTALL_MEXDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/hosts/octave/plantstart.m
    ${PROJECT_SOURCE_DIR}/hosts/octave/plantstep.m ${PROJECT_SOURCE_DIR}/hosts/octave/plantcontrol.m
    DESTINATION ${PLANT_INSTALL_MEXDIR})
endif()
