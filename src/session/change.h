// Checking and applying one change to a plant and its controller: the one
// place that knows what a fault, setpoint, valve or loop-mode change does.
#pragma once

#include <vector>

#include "numerics/float_model.h"
#include "plantsim/session.h"

namespace plantsim::session {

// Throws std::invalid_argument or std::out_of_range if c cannot act on this
// plant and controller (c null: open loop); changes nothing.
void check_change(const Controller* c, const Change& change);

// Applies a checked change at `step` steps since the start. Every value it
// changes goes into log (when not null); a closed-loop valve change logs
// the loop it puts in manual first.
void apply_change(Plant& p, Controller* c, const Change& change, std::int64_t step,
                  std::vector<LogEntry>* log);

}  // namespace plantsim::session
