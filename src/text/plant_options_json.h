// The plant options as a JSON value (run summaries, run files' metadata,
// session snapshots), and back.
#pragma once

#include "plantsim/plant_options.h"
#include "text/json.h"

namespace plantsim {

// {"intensity": [20 numbers, flag 1 first], "meas_noise_scale",
// "analyzer_noise_scale", "streams" ("single" or "split"), "noise_seed"}.
Json plant_options_value(const PlantOptions& o);

}  // namespace plantsim
