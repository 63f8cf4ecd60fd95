// A controller variant written back canonically, for run metadata and
// dataset identities: only what differs from the base design.
#include "number_text.h"
#include "numerics/float_model.h"
#include "plantsim/scenario.h"

namespace plantsim {

namespace {

// A setting's value as text: true or false for a switch, else the shortest round-trip number.
std::string value_text(const ControllerVariant& v, const std::string& key) {
  const double x = controller_setting(v, key);
  return is_controller_switch(key) ? (x != 0 ? "true" : "false") : number_text(x);
}

}  // namespace

std::string controller_settings_text(const ControllerVariant& v) {
  std::string s;
  for (const std::string& key : controller_changes(v)) s += (s.empty() ? "" : ",") + key + "=" + value_text(v, key);
  return s;
}

std::string controller_settings_json(const ControllerVariant& v) {
  std::string j = "{", loop;
  for (const std::string& key : controller_changes(v)) {
    const size_t dot = key.find('.');
    const std::string this_loop = key.substr(0, dot);
    j += this_loop == loop ? ", " : (loop.empty() ? "" : "}, ") + json_string(this_loop) + ": {";
    j += json_string(key.substr(dot + 1)) + ": " + value_text(v, key);
    loop = this_loop;
  }
  return j + (loop.empty() ? "}" : "}}");
}

}  // namespace plantsim
