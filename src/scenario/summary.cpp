// The JSON summary of one run.
#include "number_text.h"
#include "plantsim/names.h"
#include "plantsim/run.h"

namespace plantsim {

std::string limit_key(const RunResult& r) { return r.tripped && r.limit ? limit(r.limit).key : ""; }

std::string plant_options_json(const PlantOptions& o) {
  std::string j = "{\"intensity\": [";
  for (int k = 1; k <= kFlagCount; ++k) j += (k > 1 ? ", " : "") + number_text(o.intensity[k]);
  j += "], \"meas_noise_scale\": " + number_text(o.meas_noise_scale) +
       ", \"analyzer_noise_scale\": " + number_text(o.analyzer_noise_scale) +
       ", \"streams\": " + json_string(random_streams_name(o.streams)) +
       ", \"noise_seed\": " + std::to_string(o.noise_seed) + "}";
  return j;
}

std::string summary_json(const Scenario& s, const RunResult& r) {
  auto num = [](double v) { return number_text(v); };
  std::string j = "{\n";
  j += "  \"hours\": " + num(r.hours) + ",\n";
  j += "  \"planned_hours\": " + num(s.hours) + ",\n";
  j += "  \"steps\": " + std::to_string(r.steps) + ",\n";
  j += "  \"rows\": " + std::to_string(r.rows) + ",\n";
  j += "  \"sample_s\": " + std::to_string(s.sample_s) + ",\n";
  j += std::string("  \"closed_loop\": ") + (s.closed_loop ? "true" : "false") + ",\n";
  j += "  \"seed\": " + std::to_string(r.seed) + ",\n";
  j += "  \"options\": " + plant_options_json(s.options) + ",\n";
  j += std::string("  \"tripped\": ") + (r.tripped ? "true" : "false") + ",\n";
  j += "  \"trip_time_h\": " + (r.tripped ? num(r.trip_time_h) : std::string("null")) + ",\n";
  const std::string key = limit_key(r);
  j += "  \"limit\": " + (key.empty() ? std::string("null") : json_string(key)) + ",\n";
  j += "  \"stats_over\": \"rows\",\n";
  for (int k = 1; k <= kContinuousMeas; ++k) {
    const MeasStats& m = r.stats[size_t(k)];
    j += "  \"meas_" + std::to_string(k) + "\": {\"name\": " + json_string(measurement(k).key) +
         ", \"unit\": " + json_string(measurement(k).unit) + ", \"min\": " + num(m.min) +
         ", \"mean\": " + num(m.mean) + ", \"max\": " + num(m.max) + "}";
    j += k < kContinuousMeas ? ",\n" : "\n";
  }
  return j + "}\n";
}

}  // namespace plantsim
