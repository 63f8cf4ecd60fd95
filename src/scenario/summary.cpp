// The JSON summary of one run, and the scenario as JSON for every file a
// run writes.
#include "number_text.h"
#include "plantsim/control.h"
#include "plantsim/names.h"
#include "plantsim/run.h"

namespace plantsim {

std::string limit_key(const RunResult& r) { return r.tripped && r.limit ? limit(r.limit).key : ""; }

std::string scenario_json(const Scenario& s, std::uint32_t seed, int indent) {
  const std::string in = "\n" + std::string(size_t(indent) + 2, ' ');
  std::string j = "{";
  j += in + "\"hours\": " + number_text(s.hours) + ",";
  j += in + "\"sample_s\": " + std::to_string(s.sample_s) + ",";
  j += in + "\"seed\": " + std::to_string(seed) + ",";
  j += in + "\"closed_loop\": " + (s.closed_loop ? "true" : "false") + ",";
  j += in + "\"record\": [";
  for (int g = 0, n = 0; g < kGroupCount; ++g)
    if (s.record.has(Group(g))) j += (n++ ? ", " : "") + json_string(group_name(Group(g)));
  j += "],";
  j += in + "\"faults\": [";
  for (size_t i = 0; i < s.faults.size(); ++i) {
    const FaultChange& f = s.faults[i];
    j += std::string(i ? "," : "") + in + "  {\"flag\": " + std::to_string(f.flag) +
         ", \"key\": " + json_string(disturbance(f.flag).key) + ", \"onset_h\": " + number_text(f.onset_h) +
         ", \"end_h\": " + (f.end_h ? number_text(*f.end_h) : std::string("null")) + "}";
  }
  j += std::string(s.faults.empty() ? "" : in) + "],";
  j += in + "\"setpoints\": [";
  for (size_t i = 0; i < s.setpoints.size(); ++i) {
    const SetpointChange& c = s.setpoints[i];
    j += std::string(i ? "," : "") + in + "  {\"key\": " + json_string(c.key) +
         ", \"value\": " + number_text(c.value) + ", \"time_h\": " + number_text(c.time_h) + "}";
  }
  j += std::string(s.setpoints.empty() ? "" : in) + "],";
  j += in + "\"valves\": [";
  for (size_t i = 0; i < s.valves.size(); ++i) {
    const ValveChange& v = s.valves[i];
    j += std::string(i ? "," : "") + in + "  {\"valve\": " + std::to_string(v.valve) +
         ", \"key\": " + json_string(valve(v.valve).key) + ", \"percent\": " + number_text(v.percent) +
         ", \"time_h\": " + number_text(v.time_h) + "}";
  }
  j += std::string(s.valves.empty() ? "" : in) + "],";
  j += in + "\"loop_modes\": [";
  for (size_t i = 0; i < s.loop_modes.size(); ++i) {
    const LoopModeChange& m = s.loop_modes[i];
    j += std::string(i ? "," : "") + in + "  {\"loop\": " + std::to_string(m.loop) +
         ", \"key\": " + json_string(loop_name(m.loop).key) + ", \"manual\": " + (m.manual ? "true" : "false") +
         ", \"time_h\": " + number_text(m.time_h) + "}";
  }
  j += std::string(s.loop_modes.empty() ? "" : in) + "],";
  j += in + "\"options\": " + plant_options_json(s.options);
  // A variant's parameters; the base design's runs keep their text.
  if (!is_default(s.controller)) j += "," + in + "\"controller\": " + controller_settings_json(s.controller);
  return j + "\n" + std::string(size_t(indent), ' ') + "}";
}

std::string plant_options_json(const PlantOptions& o) {
  std::string j = "{\"intensity\": [";
  for (int k = 1; k <= kFlagCount; ++k) j += (k > 1 ? ", " : "") + number_text(o.intensity[k]);
  j += "], \"meas_noise_scale\": " + number_text(o.meas_noise_scale) +
       ", \"analyzer_noise_scale\": " + number_text(o.analyzer_noise_scale) +
       ", \"streams\": " + json_string(random_streams_name(o.streams)) +
       ", \"noise_seed\": " + std::to_string(o.noise_seed) + "}";
  return j;
}

std::string failed_json(const RunResult& r) {
  if (!r.failed) return "null";
  return "{\"step\": " + std::to_string(r.failed_step) + ", \"time_h\": " + json_number(r.failed_time_h) +
         ", \"meas\": " + std::to_string(r.failed_meas) + ", \"key\": " +
         json_string(measurement(r.failed_meas).key) + ", \"value\": " +
         json_string(nonfinite_text(r.failed_value)) + "}";
}

std::string failed_text(const RunResult& r) {
  if (!r.failed) return "";
  return "a reading is not finite at step " + std::to_string(r.failed_step) + " (" +
         number_text(r.failed_time_h) + " h): meas " + std::to_string(r.failed_meas) + " (" +
         measurement(r.failed_meas).key + ") is " + nonfinite_text(r.failed_value) +
         "; the model cannot go on";
}

std::string summary_json(const Scenario& s, const RunResult& r) {
  auto num = [](double v) { return json_number(v); };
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
  // Only a failed run says so: every other summary keeps its bytes.
  if (r.failed) j += "  \"failed\": " + failed_json(r) + ",\n";
  j += "  \"scenario\": " + scenario_json(s, r.seed, 2) + ",\n";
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
