// Scenario files: TOML with the keys of Scenario, nothing else.
#include "plantsim/input_error.h"
#include "plantsim/scenario.h"
#include "toml_reader.h"

namespace plantsim {

Scenario scenario_from_toml(const std::string& text, const std::string& source) {
  using namespace toml_reading;
  const toml::table t = parse(text, source);
  TableReader r(t, source, "");
  Scenario s;
  read_scenario(r, s);
  r.reject_unknown();
  try {
    // hours may come from the command line instead (events are checked
    // against it there); the rest must hold now.
    Scenario checked = s;
    if (!r.has("hours")) checked.hours = kMaxHours;
    check_scenario(checked);
  } catch (const std::invalid_argument& e) {
    // What is left are rules between keys, e.g. setpoints in open loop.
    r.fail(r.has("closed_loop") ? "closed_loop" : "record", e.what());
  }
  return s;
}

Scenario scenario_from_file(const std::string& path) {
  return scenario_from_toml(toml_reading::read_file(path), path);
}

}  // namespace plantsim
