// The JSON summary of one run, and the scenario as JSON for every file a
// run writes.
#include "plantsim/control.h"
#include "plantsim/names.h"
#include "plantsim/number_text.h"
#include "plantsim/run.h"
#include "scenario_json.h"

namespace plantsim {

namespace {

template <class T>
Json or_null(bool has, const T& value) {
  return has ? Json(value) : Json(nullptr);
}

}  // namespace

std::string limit_key(const RunResult& r) { return r.tripped && r.limit ? limit(r.limit).key : ""; }

Json scenario_value(const Scenario& s, std::uint32_t seed) {
  Json j;
  j["hours"] = s.hours;
  j["sample_s"] = s.sample_s;
  j["seed"] = seed;
  j["closed_loop"] = s.closed_loop;
  Json& record = j["record"] = Json::array();
  for (int g = 0; g < kGroupCount; ++g)
    if (s.record.has(Group(g))) record.push_back(group_name(Group(g)));
  Json& faults = j["faults"] = Json::array();
  for (const FaultChange& f : s.faults)
    faults.push_back({{"flag", f.flag}, {"key", disturbance(f.flag).key}, {"onset_h", f.onset_h},
                      {"end_h", or_null(bool(f.end_h), f.end_h.value_or(0.0))}});
  Json& setpoints = j["setpoints"] = Json::array();
  for (const SetpointChange& c : s.setpoints)
    setpoints.push_back({{"key", c.key}, {"value", c.value}, {"time_h", c.time_h}});
  Json& valves = j["valves"] = Json::array();
  for (const ValveChange& v : s.valves)
    valves.push_back({{"valve", v.valve}, {"key", valve(v.valve).key}, {"percent", v.percent}, {"time_h", v.time_h}});
  Json& modes = j["loop_modes"] = Json::array();
  for (const LoopModeChange& m : s.loop_modes)
    modes.push_back({{"loop", m.loop}, {"key", loop_name(m.loop).key}, {"manual", m.manual}, {"time_h", m.time_h}});
  j["options"] = plant_options_value(s.options);
  // A variant's parameters; the base design's runs keep their text.
  if (!is_default(s.controller)) j["controller"] = controller_settings_value(s.controller);
  return j;
}

std::string scenario_json(const Scenario& s, std::uint32_t seed, int indent) {
  return json_text(scenario_value(s, seed), indent);
}

std::string plant_options_json(const PlantOptions& o) { return json_text(plant_options_value(o)); }

Json failed_value(const RunResult& r) {
  if (!r.failed) return nullptr;
  return {{"step", r.failed_step},
          {"time_h", r.failed_time_h},
          {"meas", r.failed_meas},
          {"key", measurement(r.failed_meas).key},
          {"value", nonfinite_text(r.failed_value)}};
}

std::string failed_json(const RunResult& r) { return json_text(failed_value(r)); }

std::string failed_text(const RunResult& r) {
  if (!r.failed) return "";
  return "a reading is not finite at step " + std::to_string(r.failed_step) + " (" +
         message_number(r.failed_time_h) + " h): meas " + std::to_string(r.failed_meas) + " (" +
         measurement(r.failed_meas).key + ") is " + nonfinite_text(r.failed_value) +
         "; the model cannot go on";
}

std::string summary_json(const Scenario& s, const RunResult& r) {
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
  // Only a failed run says so: every other summary keeps its bytes.
  if (r.failed) j["failed"] = failed_value(r);
  j["scenario"] = scenario_value(s, r.seed);
  j["stats_over"] = "rows";
  for (int k = 1; k <= kContinuousMeas; ++k) {
    const MeasStats& m = r.stats[size_t(k)];
    j["meas_" + std::to_string(k)] = {{"name", measurement(k).key}, {"unit", measurement(k).unit},
                                      {"min", m.min}, {"mean", m.mean}, {"max", m.max}};
  }
  return json_text(j) + "\n";
}

}  // namespace plantsim
