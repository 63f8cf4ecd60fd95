# Runs a trace program and compares the SHA-256 of what it wrote with the
# digest stored in the source tree. A change of the model's bits fails here.
# When the bits change on purpose, the stored digest changes in the same
# commit, with the reason in the commit message.
execute_process(COMMAND ${PROGRAM} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${rc})")
endif()
file(SHA256 ${OUT} actual)
file(STRINGS ${DIGEST_FILE} stored LIMIT_COUNT 1 REGEX "^[0-9a-f]+")
string(REGEX MATCH "^[0-9a-f]+" stored "${stored}")
if(NOT actual STREQUAL stored)
  message(FATAL_ERROR "the model's bits have changed: ${OUT} has SHA-256\n  ${actual}\n"
    "where ${DIGEST_FILE} stores\n  ${stored}\n"
    "If the change is intended, store the new digest in the same commit and say why.")
endif()
message(STATUS "digest holds: ${actual}")
