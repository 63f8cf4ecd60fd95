# Runs scripts/simulate.sh on the given build tree, as built (no set-up,
# configuration or build: PLANT_SIM_PREBUILT), for 0.2 h with a fault, and
# checks the table, the fault and trip lines, the CSV (header and 13 rows of
# 104 columns) and the PNG; then that bad options exit with code 2.
set(csv ${OUT_DIR}/main_job.csv)
set(png ${OUT_DIR}/main_job.png)
file(REMOVE ${csv} ${png})
set(run ${CMAKE_COMMAND} -E env PLANT_BUILD_DIR=${BUILD_DIR} PLANT_SIM_PREBUILT=1 bash ${SCRIPT})
execute_process(
  COMMAND ${run} --hours 0.2 --fault 6@0.1 --setpoint production=22@0.15 --manual 3@0.1
          --auto 3@0.15 --valve 12=40@0.1 --sample 60 --csv ${csv} --png ${png}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "simulate.sh failed (${rc}):\n${out}\n${err}")
endif()
foreach(expected IN ITEMS
    "base controller, 0.2 h; flag 6 \\(feed_3_loss\\) on at 0.1000 h, valve 12 = 40 % at 0.1000 h, [a-z_0-9]+ manual at 0.1000 h, production = 22 [^ ]+ at 0.1500 h"
    "time reactor_pressure reactor_level"
    "\n +0\\.2000 "
    "No operating limit tripped within 0.2 h")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "simulate.sh output lacks \"${expected}\":\n${out}")
  endif()
endforeach()
file(STRINGS ${csv} lines)
list(LENGTH lines n)
if(NOT n EQUAL 14)
  message(FATAL_ERROR "${csv}: ${n} lines, expected the header and 13 rows")
endif()
list(GET lines 0 header)
if(NOT header MATCHES "^time_h,meas_1,.*,meas_41,mv_1,.*,mv_12,state_1,.*,state_50$")
  message(FATAL_ERROR "${csv}: unexpected header ${header}")
endif()
list(GET lines 13 last)
string(REPLACE "," ";" fields "${last}")
list(LENGTH fields nf)
if(NOT nf EQUAL 104)
  message(FATAL_ERROR "${csv}: last row has ${nf} fields, expected 104")
endif()
file(READ ${png} magic LIMIT 8 HEX)
if(NOT magic STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "${png} is not a PNG (starts with ${magic})")
endif()

# Refused options and option values: exit code 2 and a message naming them.
foreach(bad IN ITEMS "--bogus|unknown option --bogus" "--hours;abc|hours must be a number"
                     "--hours;1e9|at most 100000" "--fault;21@1|fault \"21@1\""
                     "--hours|--hours needs a value" "--sample;0|sample must be a whole number"
                     "--setpoint;bogus=1@1|unknown setpoint" "--valve;13=1@1|unknown valve"
                     "--manual;x@1|unknown loop" "--auto;1@x|auto \"1@x\""
                     "--png;a.bmp|extension" "--open-loop;--manual;1@1|need the closed loop")
  string(REPLACE "|" ";" bad "${bad}")
  list(POP_BACK bad expected)
  execute_process(COMMAND ${run} ${bad} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "${expected}")
    message(FATAL_ERROR "simulate.sh ${bad}: exit ${rc}, expected 2 with \"${expected}\":\n${err}")
  endif()
endforeach()
