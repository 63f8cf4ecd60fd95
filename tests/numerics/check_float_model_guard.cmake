# Every source of the model, numerics, controller and API refuses to build
# with the floating-point settings that would change its results, and builds
# with the plain ones. The guard is a preprocessor check, so preprocessing
# each source is enough to see it; one source is compiled in full as well.
#
#   -DCXX=<compiler> -DCOMPILER_ID=<GNU|Clang|...> -DPROCESSOR=<x86_64|...>
#   -DINCLUDES=<dir;dir> -DSOURCES=<file;file>
set(cases "-ffast-math" "-Ofast")
# x87 arithmetic: double operations evaluated in 80 bits (FLT_EVAL_METHOD 2).
# GNU C++ gives it on x86-64 too; Clang refuses -mfpmath=387 there.
if(COMPILER_ID STREQUAL "GNU" AND PROCESSOR MATCHES "x86_64|AMD64|i.86")
  list(APPEND cases "-mfpmath=387")
endif()
list(TRANSFORM INCLUDES PREPEND "-I" OUTPUT_VARIABLE include_flags)

set(failures "")
foreach(source IN LISTS SOURCES)
  execute_process(COMMAND ${CXX} -std=c++17 ${include_flags} -E ${source} -o /dev/null
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(APPEND failures "${source} does not preprocess with plain flags: ${err}")
  endif()
  foreach(flag IN LISTS cases)
    execute_process(COMMAND ${CXX} -std=c++17 ${include_flags} ${flag} -E ${source} -o /dev/null
      RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(rc EQUAL 0 OR NOT err MATCHES "the plant needs")
      list(APPEND failures "${source} builds with ${flag}")
    endif()
  endforeach()
endforeach()

list(GET SOURCES 0 first)
foreach(flag IN LISTS cases)
  execute_process(COMMAND ${CXX} -std=c++17 ${include_flags} ${flag} -c ${first} -o /dev/null
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc EQUAL 0)
    list(APPEND failures "${first} compiles with ${flag}")
  endif()
endforeach()

list(LENGTH SOURCES count)
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "${count} sources refuse ${cases}")
