// Refusals named as the user gave the field: one mapping for every host.
#include <algorithm>
#include <stdexcept>

#include "plantsim/scenario_input.h"
#include "numerics/float_model.h"

namespace plantsim {

namespace {

// The list a change option fills.
const char* list_of(ChangeOption o) {
  switch (o) {
    case ChangeOption::fault: return "faults";
    case ChangeOption::setpoint: return "setpoints";
    case ChangeOption::valve: return "valves";
    case ChangeOption::manual:
    // Manual and automatic changes share one list, so their elements are numbered together.
    case ChangeOption::automatic: return "loop_modes";
  }
  return "";
}

// Has to agree with list_of case by case, since add_change joins the name from one with the count
// from the other.
size_t list_size(const Scenario& s, ChangeOption o) {
  switch (o) {
    case ChangeOption::fault: return s.faults.size();
    case ChangeOption::setpoint: return s.setpoints.size();
    case ChangeOption::valve: return s.valves.size();
    case ChangeOption::manual:
    case ChangeOption::automatic: return s.loop_modes.size();
  }
  return 0;
}

}  // namespace

void ScenarioOrigin::given(const std::string& field, const std::string& option, const std::string& shown) {
  // A field given again keeps only the later option.
  given_[field] = {option, shown};
}

void ScenarioOrigin::add_change(Scenario& s, ChangeOption change, const std::string& text,
                                const std::string& option, const std::string& shown) {
  // The position the new element will take: with two faults present, "faults[3]". It is recorded
  // before parsing, while the size is still the old one.
  const std::string element = std::string(list_of(change)) + "[" + std::to_string(list_size(s, change) + 1) + "]";
  given(element, option, shown);
  try {
    // Qualified because the member of the same name would hide the free function.
    plantsim::add_change(s, change, text);
  } catch (const std::invalid_argument& e) {
    throw ScenarioError(element, shown + ":", e.what());
  }
}

void ScenarioOrigin::add_controller_settings(Scenario& s, const std::string& text, const std::string& option,
                                             const std::string& shown) {
  try {
    // For "a=1,b=2" the items are "a=1" (at 0, end 3) and "b=2" (at 4, end 7), then at = 8 stops
    // the loop. Empty text sets nothing, and a trailing comma adds no empty item.
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find(',', at), text.size());
      const std::string item = text.substr(at, end - at);
      try {
        set_controller_settings(s.controller, item);
      } catch (const std::invalid_argument& e) {
        // The item is named already when it is the whole text shown.
        const std::string why = e.what(), named = "'" + item + "': ";
        if (item == text && why.rfind(named, 0) == 0) throw std::invalid_argument(why.substr(named.size()));
        throw;
      }
      // Recorded only once the item is accepted, under the name check_controller uses. Items
      // before a refused one stay applied.
      given("controller." + controller_key(item.substr(0, item.find('='))), option, shown);
      at = end + 1;
    }
  } catch (const std::invalid_argument& e) {
    const std::string field = "controller(" + shown + ")";  // this option's own field, for the message
    given(field, option, shown);
    throw ScenarioError(field, shown + ":", e.what());
  }
}

const ScenarioOrigin::Given* ScenarioOrigin::find(const std::string& field) const {
  // The field itself, else the element or the field it belongs to:
  // "faults[2].onset_h", then "faults[2]".
  for (std::string f = field;;) {
    const auto it = given_.find(f);
    if (it != given_.end()) return &it->second;
    const size_t dot = f.rfind('.');
    // No dot left means neither the field nor a parent came from an option.
    if (dot == std::string::npos) return nullptr;
    f.resize(dot);
  }
}

std::string ScenarioOrigin::name(const std::string& field) const {
  if (const Given* g = find(field)) return g->shown;
  // A field no option gave is named by its key, after the file's name if there is one.
  return file_.empty() ? field : file_ + ": " + field;
}

std::string ScenarioOrigin::option(const ScenarioError& e) const {
  // For a conflict, the option that needs the closed loop is preferred to the one that set it. The
  // result is empty when neither field came from an option.
  if (!e.also().empty())
    if (const Given* g = find(e.also())) return g->option;
  const Given* g = find(e.field());
  return g ? g->option : "";
}

std::string ScenarioOrigin::message(const ScenarioError& e) const {
  std::string m = name(e.field()) + ": " + e.why();
  if (!e.also().empty()) m += " (" + name(e.also()) + ")";
  return m;
}

}  // namespace plantsim
