# Finds what building and running the plug-ins under GNU Octave needs:
# mkoctfile (for the include flags of Octave's mex.h), the mex.h header
# itself, and octave-cli (for the tests and the main job). Included by the
# gateways and by the Octave tests; the results are cached.
#
# Sets PLANT_OCTAVE_MEX_FOUND, PLANT_OCTAVE_INCLUDE_DIRS, PLANT_OCTAVE_CLI
# (cached program path or -NOTFOUND) and PLANT_GATEWAY_DIR, the folder the
# plug-ins and their help files go to.

set(PLANT_GATEWAY_DIR ${CMAKE_BINARY_DIR}/gateways)

find_program(PLANT_MKOCTFILE NAMES mkoctfile DOC "Octave's mkoctfile, for the MEX include flags")
find_program(PLANT_OCTAVE_CLI NAMES octave-cli DOC "octave-cli, for the Octave tests and the main job")

set(PLANT_OCTAVE_MEX_FOUND FALSE)
set(PLANT_OCTAVE_INCLUDE_DIRS "")
if(PLANT_MKOCTFILE)
  execute_process(COMMAND ${PLANT_MKOCTFILE} -p INCFLAGS
    OUTPUT_VARIABLE _plant_incflags OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _plant_mkoctfile_rc ERROR_QUIET)
  if(_plant_mkoctfile_rc EQUAL 0)
    string(REGEX MATCHALL "-I[^ ]+" _plant_incdirs "${_plant_incflags}")
    list(TRANSFORM _plant_incdirs REPLACE "^-I" "")
    find_path(PLANT_OCTAVE_MEX_INCLUDE_DIR mex.h HINTS ${_plant_incdirs} NO_DEFAULT_PATH)
    if(PLANT_OCTAVE_MEX_INCLUDE_DIR)
      set(PLANT_OCTAVE_INCLUDE_DIRS ${_plant_incdirs})
      set(PLANT_OCTAVE_MEX_FOUND TRUE)
    endif()
  endif()
endif()
