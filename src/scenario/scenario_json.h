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
// A controller variant as {"LOOP": {"KEY": value, ...}, ...}: only what
// differs from the base design, {} at the default.
Json controller_settings_value(const ControllerVariant& v);
// How a failed run ended (failed_json in run.h), null for any other run.
Json failed_value(const RunResult& r);

}  // namespace plantsim
