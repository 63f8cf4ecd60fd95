// The scenario as a JSON value, for the documents that carry it (the
// summary here, the run files' metadata in src/dataset).
#pragma once

#include <cstdint>

#include "plantsim/run.h"
#include "plantsim/scenario.h"
#include "text/json.h"
#include "text/plant_options_json.h"

namespace plantsim {

Json scenario_value(const Scenario& s, std::uint32_t seed);
// How a failed run ended (failed_json in run.h), null for any other run.
Json failed_value(const RunResult& r);

}  // namespace plantsim
