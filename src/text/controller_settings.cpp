// A controller variant written back canonically, for run metadata and
// dataset identities: only what differs from the base design.
#include "plantsim/number_text.h"
#include "numerics/float_model.h"
#include "plantsim/scenario.h"
#include "text/run_json.h"

namespace plantsim {

namespace {

// A setting's value as text: true or false for a switch, else the shortest round-trip number.
std::string value_text(const ControllerVariant& v, const std::string& key) {
  const double x = controller_setting(v, key);
  return is_controller_switch(key) ? (x != 0 ? "true" : "false") : number_text(x);
}

// The same as a JSON value.
Json setting_value(const ControllerVariant& v, const std::string& key) {
  const double x = controller_setting(v, key);
  return is_controller_switch(key) ? Json(x != 0) : Json(x);
}

}  // namespace

std::string controller_settings_text(const ControllerVariant& v) {
  std::string s;
  for (const std::string& key : controller_changes(v)) s += (s.empty() ? "" : ",") + key + "=" + value_text(v, key);
  return s;
}

Json controller_settings_value(const ControllerVariant& v) {
  Json j = Json::object();
  for (const std::string& key : controller_changes(v)) {
    const size_t dot = key.find('.');
    j[key.substr(0, dot)][key.substr(dot + 1)] = setting_value(v, key);
  }
  return j;
}

}  // namespace plantsim
