// The documents of one run as JSON values: the scenario, its controller
// variant, how a failed run ended, the recorded columns, and the metadata
// of a run's files, the sidecar beside every CSV of one run (plantsim run
// --csv, Octave's simulate through plantcontrol) among them. In the core
// library, so that the plug-ins write what the command writes.
#pragma once

#include <cstdint>

#include "plantsim/run.h"
#include "plantsim/scenario.h"
#include "plantsim/signals.h"
#include "text/json.h"
#include "text/plant_options_json.h"

namespace plantsim {

Json scenario_value(const Scenario& s, std::uint32_t seed);
// A controller variant as {"LOOP": {"KEY": value, ...}, ...}: only what
// differs from the base design, {} at the default.
Json controller_settings_value(const ControllerVariant& v);
// How a failed run ended (failed_json in run.h), null for any other run.
Json failed_value(const RunResult& r);
// The trip row of a run that tripped, as members of j: trip_row,
// limit_threshold (the limit's, in its unit) and trip_value (the quantity
// that crossed it); nothing for any other run.
void add_trip(Json& j, const RunResult& r);
// Key, group, name, unit and description of every column, time_h first.
Json columns_value(const Layout& layout);
// layout (kRunFileLayout), the scenario with the seed the run started
// from, the result (hours, rows, tripped, trip_time_h, limit key or null,
// the trip row's members of add_trip, failed only when it failed) and, when
// `with_columns`, the columns.
Json run_metadata_value(const Scenario& s, const RunResult& r, std::uint32_t seed, bool with_columns);

}  // namespace plantsim
