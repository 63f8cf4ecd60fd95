# A machine with only the compiler, CMake and Octave: the configure step
# succeeds, says what it leaves out, and keeps the library, the example and
# the plug-ins. The optional libraries are hidden from a fresh configure.
#
#   -DPLANT_SOURCE=<source tree> -DWORK=<scratch folder> -DCXX=<compiler>
file(REMOVE_RECURSE ${WORK})
set(hidden tomlplusplus PkgConfig OpenSSL CLI11 GTest benchmark pybind11 Python3 Matlab)
list(TRANSFORM hidden REPLACE "(.+)" "-DCMAKE_DISABLE_FIND_PACKAGE_\\1=ON" OUTPUT_VARIABLE hide)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${PLANT_SOURCE} -B ${WORK} -DCMAKE_CXX_COMPILER=${CXX}
    ${hide} -DMPFR_INCLUDE_DIR=MPFR_INCLUDE_DIR-NOTFOUND
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the configure step failed without the optional libraries (${rc}):\n${out}\n${err}")
endif()
string(REGEX MATCH "Left out of this build: [^\n]*" left_out "${out}")
message(STATUS "${left_out}")
foreach(part IN ITEMS "scenario library" "tests" "Python package")
  if(NOT left_out MATCHES "${part}")
    message(FATAL_ERROR "the configure step does not say it left out the ${part}: ${left_out}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target help OUTPUT_VARIABLE targets)
set(wanted plantsim plant_run)
if(out MATCHES "Host plug-ins plantstart")
  list(APPEND wanted plantstart_octave plantstep_octave plantcontrol_octave)
endif()
foreach(target IN LISTS wanted)
  if(NOT targets MATCHES "[ \n]${target}[ \n]")
    message(FATAL_ERROR "the build without the optional libraries lacks ${target}")
  endif()
endforeach()
