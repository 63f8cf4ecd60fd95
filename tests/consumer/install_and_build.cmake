# Installs the plant package into a fresh prefix, builds the consumer
# project against it and runs the consumer and the installed command.
#
#   -DBUILD=<build tree to install>        the static libraries of this build, or
#   -DPLANT_SOURCE=<source tree>           configure and build it with shared libraries
#                                          (and fast-math in CMAKE_CXX_FLAGS) first
#   -DSOURCE=<consumer project> -DWORK=<scratch folder> -DCXX=<compiler>
# The shared build of the plant is kept between runs (it rebuilds what
# changed); everything installed or built from the install starts afresh.
file(REMOVE_RECURSE ${WORK}/prefix ${WORK}/build ${WORK}/run ${WORK}/command)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(shared FALSE)
if(PLANT_SOURCE)
  set(shared TRUE)
  set(BUILD ${WORK}/plant-build)
  # -ffast-math from CMAKE_CXX_FLAGS as well: the project's own flags come
  # after it, and a model source that saw it would stop the build.
  run("configuring the shared build" ${CMAKE_COMMAND} -S ${PLANT_SOURCE} -B ${BUILD}
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=-ffast-math -funsafe-math-optimizations" -DCMAKE_CXX_COMPILER=${CXX} -DBUILD_SHARED_LIBS=ON
    -DPLANT_BUILD_TESTS=OFF -DPLANT_BUILD_BENCH=OFF -DPLANT_BUILD_PYTHON=OFF)
  run("the shared build" ${CMAKE_COMMAND} --build ${BUILD} -j 4)
endif()

set(prefix ${WORK}/prefix)
run("install" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
foreach(internal IN ITEMS include/model include/plantsim/model include/src include/api)
  if(EXISTS ${prefix}/${internal})
    message(FATAL_ERROR "the library's internal headers were installed: ${internal}")
  endif()
endforeach()
foreach(file IN ITEMS bin/plantsim share/doc/plantsim/LICENSE lib/cmake/plantsim/plantsimConfig.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the package lacks ${file}")
  endif()
endforeach()
file(GLOB plugins ${prefix}/lib/plantsim/mex/*.mex)
if(EXISTS ${BUILD}/gateways/plantstep.mex AND NOT EXISTS ${prefix}/lib/plantsim/mex/plantstep.m)
  message(FATAL_ERROR "the plug-ins or their help files were not installed: ${plugins}")
endif()

# The installed plug-ins load and run from their folder.
find_program(octave_cli octave-cli)
if(plugins AND octave_cli)
  run("the installed plug-ins" ${octave_cli} --norc --quiet --no-history
    --path ${prefix}/lib/plantsim/mex --eval "assert(numel(nthargout(2, @plantstart, 50)) == 50)")
endif()

if(shared)
  # The libraries carry their ABI version; the plug-ins do not need them.
  foreach(library IN ITEMS plantsim plantsim_scenario plantsim_dataset)
    if(NOT EXISTS ${prefix}/lib/lib${library}.so.0.2)
      message(FATAL_ERROR "lib${library}.so.0.2 (the SOVERSION link) was not installed")
    endif()
  endforeach()
  foreach(plugin IN LISTS plugins)
    file(GET_RUNTIME_DEPENDENCIES LIBRARIES ${plugin} RESOLVED_DEPENDENCIES_VAR deps
      UNRESOLVED_DEPENDENCIES_VAR missing DIRECTORIES ${prefix}/lib)
    if(deps MATCHES "libplantsim" OR missing MATCHES "libplantsim")
      message(FATAL_ERROR "${plugin} needs the shared library: ${deps} ${missing}")
    endif()
  endforeach()
endif()

# Fast-math given to the consumer's build is undone by the package's
# compile and link options (the consumer checks the second).
run("configuring the consumer" ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build
  -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=-ffast-math -funsafe-math-optimizations" -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release)
run("building the consumer" ${CMAKE_COMMAND} --build ${WORK}/build)
run("the consumer" ${WORK}/build/consumer ${WORK}/run)
message(STATUS "${run_output}")

# The installed command runs from the prefix alone (no build tree, no
# library path), from another folder; its summary is JSON.
file(MAKE_DIRECTORY ${WORK}/command)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
    ${prefix}/bin/plantsim run --hours 0.05 --summary summary.json
  WORKING_DIRECTORY ${WORK}/command RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed plantsim did not run (${rc}): ${out} ${err}")
endif()
file(READ ${WORK}/command/summary.json summary)
string(JSON tripped GET "${summary}" tripped)
string(JSON steps GET "${summary}" steps)
if(NOT tripped STREQUAL "OFF" OR NOT steps EQUAL 180)
  message(FATAL_ERROR "the installed plantsim's summary: tripped ${tripped}, steps ${steps}")
endif()

# The installed command loads its HDF5 and MAT writers from the prefix.
foreach(format IN ITEMS hdf5 mat)
  file(WRITE ${WORK}/command/${format}.toml "format = \"${format}\"\n[base]\nhours = 0.05\n[axes]\nfaults = [0]\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
      ${prefix}/bin/plantsim dataset ${format}.toml --out ${format}
    WORKING_DIRECTORY ${WORK}/command RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/command/${format}/manifest.csv)
    message(FATAL_ERROR "the installed plantsim did not write a ${format} dataset (${rc}): ${out} ${err}")
  endif()
endforeach()
