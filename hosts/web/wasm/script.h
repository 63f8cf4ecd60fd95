// Command scripts: one command a line, the same for a native run and the
// WebAssembly module, so their outputs can be compared byte for byte.
//
//   seed S | controller SETTINGS | step N | fault K 0|1 | manual LOOP 0|1
//   valve K PERCENT | setpoint K VALUE | intensity FLAG SIZE
//   noise MEAS_SCALE ANALYZER_SCALE | ack ALARM | snapshot | restore | print
//   log | csv | start
//
// step N runs up to N closed-loop steps under the session's trip rule: it
// stops after the step that trips (and writes "tripped after M steps")
// or leaves a reading non-finite ("failed after M steps: meas K is not
// finite"), and takes none once either has happened. seed S acts only before the
// first step, and so does controller SETTINGS (one word, the text of
// plantsim run --controller). valve puts the loop that writes the valve in manual.
// intensity and noise set a disturbance's size and the two noise scales as
// plantsim run's --intensity, --meas-noise and --analyzer-noise do, by the
// library's checks; ack acknowledges a raised alarm (alarms.h, 1..20). print
// writes the step count and every reading as the bit pattern of its
// double; log writes the event log; csv writes the CSV row of the present
// instant (csv_header first, once). snapshot keeps the session in memory,
// restore goes back to it.
// Whole numbers are decimal digits (seed, step count, fault, loop, valve
// and setpoint numbers, and 0|1); PERCENT and VALUE are decimal numbers.
// Lines end at LF or CR LF; a word more than a command takes, a NUL or a
// lone CR is an error. A bad line throws std::invalid_argument naming the
// line and the command.
#pragma once

#include <string>

#include "session.h"

namespace console {

std::string run_script(Session& s, const std::string& script);

}  // namespace console
