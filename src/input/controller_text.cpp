// Controller settings as text, "LOOP.PARAMETER=VALUE,...": read the same
// way for every host; and what a variant changes.
#include <stdexcept>
#include <string>
#include <vector>

#include "plantsim/controller_variant.h"
#include "plantsim/scenario_input.h"
#include "numerics/float_model.h"

namespace plantsim {

// The length test comes first because size() - 7 would wrap around for a shorter key. It also
// demands something before the suffix, so ".closed" alone is no switch.
bool is_controller_switch(std::string_view key) {
  return key == kOverridesKey || (key.size() > 7 && key.substr(key.size() - 7) == ".closed");
}

// Gives the number that set_controller_setting takes: 1 or 0 for a switch, otherwise the value in
// the parameter's own unit. Ranges are not looked at here.
double controller_value(std::string_view key, std::string_view text) {
  // The key first: an unknown one is the refusal, whatever the value.
  const double base = controller_setting(ControllerVariant{}, key);
  if (is_controller_switch(key)) {
    if (text == "true") return 1;
    if (text == "false") return 0;
    throw std::invalid_argument("'" + std::string(text) + "' must be true or false");
  }
  // With a base value of 8, "x0.25" gives 2. A lone "x" leaves empty text, which decimal_number
  // refuses.
  const bool factor = !text.empty() && text[0] == 'x';
  const auto v = decimal_number(factor ? text.substr(1) : text);
  if (!v)
    throw std::invalid_argument("'" + std::string(text) +
                                "' must be a decimal number, or xF for F times the base design's value");
  return factor ? base * *v : *v;
}

// Items apply from left to right to a copy that replaces v only after the last one succeeds, so a
// refused item changes nothing. A repeated key takes its last value, and factors do not compound,
// since each refers to the base design.
void set_controller_settings(ControllerVariant& v, std::string_view text) {
  if (text.empty()) return;  // no item: the variant as it is
  ControllerVariant out = v;
  size_t at = 0;
  // The <= lets a trailing comma produce one more, empty item, which is refused for lacking '='.
  // Without that comma, end is text.size() and at moves past it, ending the loop.
  while (at <= text.size()) {
    const size_t end = std::min(text.find(',', at), text.size());
    const std::string_view item = text.substr(at, end - at);
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos)
      throw std::invalid_argument("'" + std::string(item) +
                                  "': expected LOOP.PARAMETER=VALUE, e.g. separator_temp.gain=x0.25");
    const std::string_view key = item.substr(0, eq);
    try {
      set_controller_setting(out, key, controller_value(key, item.substr(eq + 1)));
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument("'" + std::string(item) + "': " + e.what());
    }
    at = end + 1;
  }
  v = out;
}

std::vector<std::string> controller_changes(const ControllerVariant& v) {
  const ControllerVariant base;
  std::vector<std::string> out;
  for (int k = 1; k <= kControllerLoopCount; ++k)
    for (int p = 1; p <= loop_param_count(); ++p) {
      const std::string key = std::string(loop_name(k).key) + "." + loop_param_name(p).key;
      // Written as a negated equality so that a NaN in the variant counts as a change.
      if (!(controller_setting(v, key) == controller_setting(base, key))) out.push_back(key);
    }
  return out;
}

}  // namespace plantsim
