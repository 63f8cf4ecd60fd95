// The plant's names table and the controller's loop and setpoint tables as
// one JSON document, for hosts that hand them on (the command's
// `info --json`, the console's page): every entry with its 1-based number,
// key, unit and description, straight from the tables.
#pragma once

#include <string>

namespace plantsim {

// {"step_hours", "measurements", "valves" (with "loop": the loop that
// writes the valve, 0 for none), "disturbances" (max_intensity: the largest
// size the flag accepts), "limits" (threshold, high,
// meas; level_meas and level_percent: a volume limit as its vessel's level
// measurement reads it, null for the others), "streams" (from, to, valve,
// meas: 0 for none), "states", "walks", "loops" (output_unit, meas, valve),
// "setpoints" (loop, lo, hi: the valid range)}.
std::string names_json();

}  // namespace plantsim
