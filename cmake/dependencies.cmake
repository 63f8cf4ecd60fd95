# The libraries other than the compiler's that parts of the build use, found
# once for the whole tree. The library needs the header-only JSON library
# for its JSON documents (src/text); none of the others is needed by the
# model, the base controller or the plug-ins: a missing one leaves out the
# parts that need it, and the configure step ends with a line saying what
# was left out and why.
#
#   nlohmann/json.hpp            the library's JSON documents (summaries, metadata, names)
#   toml++                       the scenario library (scenario files, the run loop)
#   HDF5, matio, OpenSSL         the dataset library (HDF5 and MAT run files, SHA-256)
#   CLI11                        the plantsim command
#   libmodbus                    plantsim serve, the Modbus/TCP server (hosts/modbus)
#   Python headers, pybind11     the Python package (hosts/python)
#   GoogleTest                   the tests
#   Google Benchmark             plant_bench (bench/)
#   MPFR, GMP                    the exp and pow reference tests (tests/numerics)
#   Octave, MATLAB               the plug-ins (hosts/octave)
#
# Sets PLANT_WITH_SCENARIO, PLANT_WITH_DATASET, PLANT_WITH_COMMAND,
# PLANT_WITH_MODBUS and PLANT_WITH_TESTS. plant_leave_out(part reason),
# which the hosts' and the tests' list files call too, adds a part to the
# closing line.

function(plant_leave_out part reason)
  set_property(GLOBAL APPEND PROPERTY PLANT_LEFT_OUT "${part} (${reason})")
endfunction()

# The JSON library's headers, given to the library's sources as a system
# folder of their own that holds nothing else (a folder of symbolic links),
# so that a build for another platform (WebAssembly, Windows) takes them from
# the build machine without its other headers, and the headers' warnings are
# not the project's. The library's CMake package says where they are.
if(NOT PLANT_JSON_HEADERS)
  find_package(nlohmann_json 3.10 CONFIG QUIET NO_CMAKE_FIND_ROOT_PATH)
  if(TARGET nlohmann_json::nlohmann_json)
    get_target_property(json_dirs nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
    find_path(PLANT_JSON_HEADERS nlohmann/json.hpp PATHS ${json_dirs} NO_DEFAULT_PATH)
  endif()
  # A cross build's own prefixes are its target's: there the build machine's.
  find_path(PLANT_JSON_HEADERS nlohmann/json.hpp NO_CMAKE_FIND_ROOT_PATH PATHS /usr/local/include /usr/include)
endif()
if(NOT PLANT_JSON_HEADERS)
  message(FATAL_ERROR "the plant's library needs the JSON library's headers (nlohmann/json.hpp; "
    "Debian: nlohmann-json3-dev); set PLANT_JSON_HEADERS to the folder that holds nlohmann/")
endif()
set(PLANT_JSON_INCLUDE_DIR ${PROJECT_BINARY_DIR}/json_headers)
file(MAKE_DIRECTORY ${PLANT_JSON_INCLUDE_DIR})
file(CREATE_LINK ${PLANT_JSON_HEADERS}/nlohmann ${PLANT_JSON_INCLUDE_DIR}/nlohmann SYMBOLIC)

# A part turned off by its option is left out too, and the closing line
# says so: a folder configured once with a part off keeps it off until the
# option is given again.
foreach(part IN ITEMS
    "PLANT_BUILD_COMMAND|scenario and dataset libraries, plantsim command, Python package"
    "PLANT_BUILD_PYTHON|Python package" "PLANT_BUILD_TESTS|tests" "PLANT_BUILD_BENCH|benchmarks"
    "PLANT_BUILD_GATEWAYS|host plug-ins")
  string(REPLACE "|" ";" part "${part}")
  list(GET part 0 option)
  list(GET part 1 what)
  if(NOT ${option})
    plant_leave_out("${what}" "${option}=OFF, -D${option}=ON builds it")
  endif()
endforeach()

set(PLANT_WITH_SCENARIO OFF)
set(PLANT_WITH_DATASET OFF)
set(PLANT_WITH_COMMAND OFF)
if(PLANT_BUILD_COMMAND)
  find_package(tomlplusplus QUIET)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    # FindHDF5 would need the C language enabled; pkg-config does not.
    pkg_check_modules(HDF5 QUIET IMPORTED_TARGET hdf5)
    # The dimension scales of the HDF5 run files come from its high-level
    # library, which the pkg-config file of Debian's serial HDF5 does not list.
    if(HDF5_FOUND)
      find_library(HDF5_HL_LIBRARY NAMES hdf5_hl hdf5_serial_hl HINTS ${HDF5_LIBRARY_DIRS})
    endif()
    pkg_check_modules(MATIO QUIET IMPORTED_TARGET matio)
  endif()
  find_package(OpenSSL QUIET COMPONENTS Crypto)
  find_package(Threads REQUIRED)
  find_package(CLI11 QUIET)

  if(tomlplusplus_FOUND)
    set(PLANT_WITH_SCENARIO ON)
  else()
    plant_leave_out("scenario library, datasets, plantsim command, Python package" "no toml++")
  endif()
  set(plant_dataset_missing "")
  if(NOT PkgConfig_FOUND)
    list(APPEND plant_dataset_missing pkg-config)
  endif()
  if(NOT HDF5_FOUND)
    list(APPEND plant_dataset_missing HDF5)
  elseif(NOT HDF5_HL_LIBRARY)
    list(APPEND plant_dataset_missing "the HDF5 high-level library")
  endif()
  if(NOT MATIO_FOUND)
    list(APPEND plant_dataset_missing matio)
  endif()
  if(NOT OpenSSL_FOUND)
    list(APPEND plant_dataset_missing "OpenSSL crypto")
  endif()
  if(PLANT_WITH_SCENARIO AND NOT plant_dataset_missing)
    set(PLANT_WITH_DATASET ON)
  elseif(PLANT_WITH_SCENARIO)
    list(JOIN plant_dataset_missing ", " missing)
    plant_leave_out("dataset library, plantsim command, Python package" "no ${missing}")
  endif()
  if(PLANT_WITH_DATASET AND CLI11_FOUND)
    set(PLANT_WITH_COMMAND ON)
  elseif(PLANT_WITH_DATASET)
    plant_leave_out("plantsim command" "no CLI11")
  endif()
endif()

set(PLANT_WITH_MODBUS OFF)
if(PLANT_WITH_COMMAND)
  if(PkgConfig_FOUND)
    pkg_check_modules(MODBUS QUIET IMPORTED_TARGET libmodbus)
  endif()
  if(MODBUS_FOUND)
    set(PLANT_WITH_MODBUS ON)
  else()
    plant_leave_out("plantsim serve, its tests and benchmark" "no libmodbus")
  endif()
endif()

set(PLANT_WITH_TESTS OFF)
if(PLANT_BUILD_TESTS)
  find_package(GTest QUIET)
  if(GTest_FOUND)
    set(PLANT_WITH_TESTS ON)
  else()
    plant_leave_out("tests and control tools" "no GoogleTest")
  endif()
endif()

# Called at the end of the top-level list file, after the hosts have said
# what they left out themselves.
function(plant_report_left_out)
  get_property(left_out GLOBAL PROPERTY PLANT_LEFT_OUT)
  if(left_out)
    list(JOIN left_out "; " text)
    message(STATUS "Left out of this build: ${text}")
  else()
    message(STATUS "Left out of this build: nothing")
  endif()
endfunction()

# Builds `target`, which links the dataset library, after the HDF5 and MAT
# writers' modules that the library loads (src/dataset/CMakeLists.txt), so
# that building the target alone gives a program that can write every format.
function(plant_uses_format_modules target)
  if(TARGET plantsim_hdf5)
    add_dependencies(${target} plantsim_hdf5 plantsim_mat)
  endif()
endfunction()
