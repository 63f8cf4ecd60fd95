// A scenario as a host's user gives it: changes written as text (the
// command line's --fault and the like, Octave's simulate options), and
// where each field came from, so that a refusal names what the user gave
// (the option and its text, or the scenario file's key) rather than the
// field. Every host fills a Scenario this way or field by field, and checks
// it once with check_scenario (scenario.h).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "plantsim/plant_options.h"
#include "plantsim/scenario.h"

namespace plantsim {

// The changes a host takes as text, and the scenario list each goes to.
enum class ChangeOption {
  fault,      // FLAG@T or FLAG@T-T2: faults
  setpoint,   // NAME=VALUE@T: setpoints
  valve,      // VALVE=PERCENT@T: valves
  manual,     // LOOP@T: loop_modes, manual
  automatic,  // LOOP@T: loop_modes, automatic
};

// The option's name: "fault", "setpoint", "valve", "manual", "auto".
const char* change_option_name(ChangeOption option);

// Parses text and appends the change to s: FLAG, VALVE, LOOP and NAME are
// numbers or keys (number_or_key.h), VALUE and PERCENT decimal numbers, T
// hours. Only the text's shape, numbers and names are read here; ranges and
// times are check_scenario's. Throws std::invalid_argument with the reason
// ("expected FLAG@HOURS or FLAG@HOURS-HOURS, e.g. 6@1, ..."), the option
// left for the caller to name.
void add_change(Scenario& s, ChangeOption option, std::string_view text);

// The plant's options a host takes as text (plant_options.h), each one
// value of a field of Scenario::options.
enum class PlantOptionText {
  intensity,       // FLAG=SIZE, the flag by number or key: intensity[FLAG]
  meas_noise,      // factor >= 0: meas_noise_scale
  analyzer_noise,  // factor >= 0: analyzer_noise_scale
  streams,         // single or split: streams
  noise_seed,      // 1..4294967295: noise_seed
};

// The option's name: "intensity", "meas_noise", "analyzer_noise",
// "streams", "noise_seed" (a command line writes '-' for '_').
const char* plant_option_name(PlantOptionText option);

// Reads text as the option's value and sets it in o (numbers as
// decimal_number reads them), checked as check_plant_options checks the
// field. Throws std::invalid_argument with the reason ("'x' is not a
// number", "value 2 is not allowed: ...", "expected FLAG=SIZE, ..."), the
// option and its text left for the caller to name; o is then unchanged.
void set_plant_option(PlantOptions& o, PlantOptionText option, std::string_view text);

// Valve commands are percentages: when every one of `valves` lies strictly
// between 0 and 1 they were most likely meant as fractions (0.42 for 42 %).
// Such commands are allowed; a host warns with this text ("every value is
// between 0 and 1, ..."). "" when there is nothing to warn of.
std::string valve_fraction_warning(const std::vector<ValveChange>& valves);

// A decimal number: optional sign, digits with an optional fraction and
// exponent; no hexadecimal, inf or nan. The same double on every platform
// (the text is correctly rounded); none when the text is not such a number
// or its value is not finite.
std::optional<double> decimal_number(std::string_view text);

// Where the fields of a scenario came from: a scenario file's keys unless a
// host's option gave them.
class ScenarioOrigin {
 public:
  explicit ScenarioOrigin(std::string file = "") : file_(std::move(file)) {}

  // field ("hours", "closed_loop", a list element "faults[3]") was set by
  // `option` ("--hours", "fault"), shown in messages as `shown` ("--hours 2",
  // "fault \"6@2\"").
  void given(const std::string& field, const std::string& option, const std::string& shown);

  // add_change on s, the new element given by option as shown; a text that
  // cannot be read throws ScenarioError naming that element.
  void add_change(Scenario& s, ChangeOption change, const std::string& text, const std::string& option,
                  const std::string& shown);

  // set_controller_settings on s.controller, item by item, each setting
  // given by option as shown ("--controller separator_temp.gain=x0.25");
  // an item that cannot be read throws ScenarioError naming it.
  void add_controller_settings(Scenario& s, const std::string& text, const std::string& option,
                               const std::string& shown);

  // The field as its user gave it: the option's shown text, else
  // "FILE: field" (the field alone when there is no file).
  std::string name(const std::string& field) const;
  // The option that gave the field (or, for a refusal about two fields, the
  // second one, when an option gave it); "" when the file did.
  std::string option(const ScenarioError& e) const;
  // The refusal as a message of this host: "NAME: WHY", and "(NAME)" of the
  // second field when there is one.
  std::string message(const ScenarioError& e) const;

 private:
  struct Given {
    std::string option, shown;
  };
  const Given* find(const std::string& field) const;

  std::string file_;                    // scenario file, "" for none
  std::map<std::string, Given> given_;  // field or list element -> option
};

}  // namespace plantsim
