# The trace comparison on small traces of two dumps each: identical traces
# pass, and a difference is reported at the right line, record, dump and
# value, with both values in decimal (normal, subnormal, negative), and a
# trace that ends early is reported as such. Run with
#   cmake -DSCRIPT=compare_traces.sh -DOUT_DIR=<folder> -P check_compare_traces.cmake
set(time0 "time 0000000000000000")
set(time1 "time 3ff0000000000000")
set(state "state 3ff0000000000000 bff0000000000000")
set(linux "${time0}\n${state}\n${time1}\n${state}\n")

# Case name, the other trace, expected exit code, expected report.
set(cases
  "identical|${linux}|0|identical: x and Linux traces, 124 bytes in 4 lines"
  "last dump|${time0}\n${state}\n${time1}\nstate 0000000000000001 bff0000000000001\n|1|first difference: line 4, record \"state\" of dump 1 \\(time 1 h\\), value 1 of 2:\n  linux   3ff0000000000000 = 1\n  x       0000000000000001 = 4.9406564584124654e-324\n2 of 6 values differ\n"
  "negative|${time0}\nstate 3ff0000000000000 bff0000000000001\n${time1}\n${state}\n|1|line 2, record \"state\" of dump 0 \\(time 0 h\\), value 2 of 2:\n  linux   bff0000000000000 = -1\n  x       bff0000000000001 = -1.0000000000000002\n1 of 6 values differ\n"
  "ends early|${time0}\n${state}\n|1|first difference: line 3: the x trace ends here\n0 of 3 values differ, and 2 lines are missing\n"
)

file(WRITE ${OUT_DIR}/linux.txt "${linux}")
set(failures "")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 other)
  list(GET fields 2 expected_code)
  list(GET fields 3 expected_report)
  file(WRITE ${OUT_DIR}/other.txt "${other}")
  execute_process(COMMAND bash ${SCRIPT} ${OUT_DIR}/linux.txt ${OUT_DIR}/other.txt x
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL expected_code OR NOT "${out}${err}" MATCHES "${expected_report}")
    string(APPEND failures "\n${name}: exit code ${code} (expected ${expected_code}), report:\n${out}${err}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "trace comparison wrong:${failures}")
endif()
