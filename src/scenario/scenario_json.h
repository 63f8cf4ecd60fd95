// The scenario and the plant options as JSON values, for the documents that
// carry them (the summary here, the run files' metadata in src/dataset).
#pragma once

#include <cstdint>

#include "plantsim/scenario.h"
#include "text/json.h"

namespace plantsim {

Json scenario_value(const Scenario& s, std::uint32_t seed);
Json plant_options_value(const PlantOptions& o);

}  // namespace plantsim
