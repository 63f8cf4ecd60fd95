// One closed-loop run of the plant under the base controller, summarized as
// the acceptance criteria read it. Shared by the tuning tools.
#pragma once

#include <cstdio>

#include "plantsim/control.h"
#include "plantsim/plant.h"

namespace plantsim {
namespace tools {

constexpr int kAllFlags = kFlagCount + 1;

struct RunPlan {
  double hours = 48;           // h, length of the run
  int flag = 0;                // disturbance flag switched on (0: none; kAllFlags: all twenty)
  double flag_on_h = 1;        // h, when the flag goes on
  double seed = 0;             // generator seed; 0: the base seed
  double production_step = 0;  // fraction, production setpoint change (e.g. -0.1)
  double step_at_h = 10;       // h, when it is made
  std::FILE* csv = nullptr;    // one row per csv_steps when not null
  int csv_steps = 60;          // steps between rows
};

struct RunSummary {
  bool tripped = false;
  double trip_h = 0;          // h
  int trip_limit = 0;         // lowest limit crossed (1..8)
  double max_pressure = 0;    // kPa g, largest meas 7
  double max_level_dev = 0;   // %, largest deviation of meas 8, 12, 15 from base
  double max_temp_dev = 0;    // degC, largest deviation of meas 9 from base
  double production_error = 0;  // %, mean meas 17 over 24-48 h against the setpoint
};

RunSummary run_closed_loop(const ControllerParams& params, const RunPlan& plan);

// The generator seed of the sweep and tuning runs numbered 0, 1, 2, ...:
// 0 keeps the base seed.
inline double run_seed(int index) { return index == 0 ? 0 : 1000.0 + 7919.0 * index; }

// Applies "loop field value" triples from argv[first..argc-1] to params;
// field is one of setpoint gain reset sample lo hi filter. Returns false
// (after a message on stderr) on an unknown field or an incomplete triple.
bool apply_overrides(ControllerParams& params, int argc, char** argv, int first);

}  // namespace tools
}  // namespace plantsim
