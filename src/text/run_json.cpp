// The documents of one run as JSON values (run_json.h): what every file of
// a run carries, and the sidecar beside a CSV of one run.
#include "text/run_json.h"

#include "plantsim/control.h"
#include "plantsim/names.h"
#include "plantsim/number_text.h"
#include "numerics/float_model.h"

namespace plantsim {

std::string limit_key(const RunResult& r) { return r.tripped && r.limit ? limit(r.limit).key : ""; }

void add_trip(Json& j, const RunResult& r) {
  if (!r.tripped) return;  // only a run that tripped has a trip row: every other run keeps its bytes
  j["trip_row"] = r.trip_row;
  j["limit_threshold"] = limit(r.limit).threshold;
  j["trip_value"] = r.trip_value;
}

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
  // Only a scenario with notes has the key: the files of every other keep their bytes.
  if (!s.notes.empty()) {
    Json& notes = j["notes"] = Json::array();
    for (const ScenarioNote& n : s.notes)
      notes.push_back({{"event", n.event}, {"time_h", n.time_h}, {"note", n.text}});
  }
  j["options"] = plant_options_value(s.options);
  // A variant's parameters; the base design's runs keep their text.
  if (!is_default(s.controller)) j["controller"] = controller_settings_value(s.controller);
  return j;
}

Json failed_value(const RunResult& r) {
  if (!r.failed) return nullptr;
  return {{"step", r.failed_step},
          {"time_h", r.failed_time_h},
          {"meas", r.failed_meas},
          {"key", measurement(r.failed_meas).key},
          {"value", nonfinite_text(r.failed_value)}};
}

Json columns_value(const Layout& layout) {
  Json columns = Json::array();
  columns.push_back({{"key", "time_h"}, {"group", "time"}, {"name", "time"}, {"unit", "h"}, {"description", "model time"}});
  for (const GroupLayout& g : layout.groups)
    for (const Column& c : g.columns)
      columns.push_back({{"key", c.key}, {"group", group_name(g.group)}, {"name", c.name}, {"unit", c.unit},
                         {"description", c.description}});
  return columns;
}

Json run_metadata_value(const Scenario& s, const RunResult& r, std::uint32_t seed, bool with_columns) {
  const std::string limit = limit_key(r);
  Json j;
  j["layout"] = kRunFileLayout;
  j["scenario"] = scenario_value(s, seed);
  Json& result = j["result"] = {{"hours", r.hours},
                                {"rows", r.rows},
                                {"tripped", r.tripped},
                                {"trip_time_h", r.tripped ? Json(r.trip_time_h) : Json(nullptr)},
                                {"limit", limit.empty() ? Json(nullptr) : Json(limit)}};
  add_trip(result, r);
  // Only a failed run says so: the files of every other run keep their bytes.
  if (r.failed) result["failed"] = failed_value(r);
  if (with_columns) j["columns"] = columns_value(make_layout(s.record, s.closed_loop));
  return j;
}

std::string run_sidecar_json(const Scenario& s, const RunResult& r) {
  return json_text(run_metadata_value(s, r, r.seed, true)) + "\n";
}

}  // namespace plantsim
