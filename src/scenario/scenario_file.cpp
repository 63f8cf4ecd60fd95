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
  // hours may come from the host instead, which checks the changes' times
  // against it then; the rest must hold now.
  ScenarioCheck how;
  how.hours_given = r.has("hours");
  check_read(t, source, "", s, how);
  return s;
}

Scenario scenario_from_file(const std::string& path) {
  return scenario_from_toml(toml_reading::read_file(path), path);
}

}  // namespace plantsim
