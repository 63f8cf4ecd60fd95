// The JSON summary of one run; the scenario and the failure as text
// (their values: src/text/run_json.cpp).
#include "plantsim/control.h"
#include "plantsim/names.h"
#include "plantsim/number_text.h"
#include "plantsim/run.h"
#include "text/run_json.h"

namespace plantsim {

// Turns a scenario, its plant options and the outcome of a run into text. The small functions wrap
// values built elsewhere, and summary_json puts those same values into one document together with
// the run's totals and per-measurement statistics. Planned figures come from the Scenario and
// achieved ones from the RunResult.
std::string scenario_json(const Scenario& s, std::uint32_t seed, int indent) {
  return json_text(scenario_value(s, seed), indent);
}

std::string plant_options_json(const PlantOptions& o) { return json_text(plant_options_value(o)); }

std::string failed_json(const RunResult& r) { return json_text(failed_value(r)); }

std::string failed_text(const RunResult& r) {
  // Empty text means the run did not fail, so the failed_ fields are read only when they apply.
  if (!r.failed) return "";
  return "a reading is not finite at step " + std::to_string(r.failed_step) + " (" +
         message_number(r.failed_time_h) + " h): meas " + std::to_string(r.failed_meas) + " (" +
         measurement(r.failed_meas).key + ") is " + nonfinite_text(r.failed_value) +
         "; the model cannot go on";
}

std::string summary_json(const Scenario& s, const RunResult& r) {
  // An empty key means no limit to name, and "limit" is then null.
  const std::string key = limit_key(r);
  Json j = {{"hours", r.hours},
            {"planned_hours", s.hours},
            {"steps", r.steps},
            {"rows", r.rows},
            {"sample_s", s.sample_s},
            {"closed_loop", s.closed_loop},
            {"seed", r.seed},
            {"options", plant_options_value(s.options)},
            {"tripped", r.tripped},
            {"trip_time_h", or_null(r.tripped, r.trip_time_h)},
            {"limit", or_null(!key.empty(), key)}};
  add_trip(j, r);
  // Only a failed run says so: every other summary keeps its bytes.
  if (r.failed) j["failed"] = failed_value(r);
  // Takes the seed from the result, since the scenario's own seed is optional and may be unset.
  j["scenario"] = scenario_value(s, r.seed);
  j["stats_over"] = "rows";
  // Measurements are numbered from 1, and r.stats is indexed by that number, so element 0 is not
  // used here.
  for (int k = 1; k <= kContinuousMeas; ++k) {
    const MeasStats& m = r.stats[size_t(k)];
    j["meas_" + std::to_string(k)] = {{"name", measurement(k).key}, {"unit", measurement(k).unit},
                                      {"min", m.min}, {"mean", m.mean}, {"max", m.max}};
  }
  return json_text(j) + "\n";
}

}  // namespace plantsim
