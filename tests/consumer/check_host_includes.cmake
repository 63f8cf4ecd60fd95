# The hosts and tools use the library through its public headers only: every
# quoted include of their sources is plantsim/..., a file of their own
# folder, or a header of another host by its path from the top
# (hosts/<host>/<file>.h: the command's serve verb on the Modbus server),
# never a private header of src/ (by path or by a relative one).
# The Octave plug-ins, the model's own entry points, and the hosts' tests
# are left out.
#
#   -DROOT=<source tree>
file(GLOB_RECURSE sources LIST_DIRECTORIES false
  ${ROOT}/hosts/*.cpp ${ROOT}/hosts/*.h ${ROOT}/tools/control/*.cpp ${ROOT}/tools/control/*.h)
list(FILTER sources EXCLUDE REGEX "/hosts/octave/|/tests/")
set(wrong "")
foreach(source IN LISTS sources)
  get_filename_component(folder ${source} DIRECTORY)
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
    if(header MATCHES "^plantsim/[a-z_]+\\.h$" AND EXISTS ${ROOT}/include/${header})
      continue()
    endif()
    if(NOT header MATCHES "/" AND EXISTS ${folder}/${header})
      continue()
    endif()
    if(header MATCHES "^hosts/[a-z_]+/[a-z_]+\\.h$" AND EXISTS ${ROOT}/${header})
      continue()
    endif()
    file(RELATIVE_PATH name ${ROOT} ${source})
    list(APPEND wrong "${name}: ${header}")
  endforeach()
endforeach()
list(LENGTH sources count)
if(count LESS 20)
  message(FATAL_ERROR "only ${count} host sources found under ${ROOT}")
endif()
if(wrong)
  list(JOIN wrong "\n  " text)
  message(FATAL_ERROR "hosts reach past the public headers:\n  ${text}")
endif()
message(STATUS "${count} host and tool sources include public headers only")
