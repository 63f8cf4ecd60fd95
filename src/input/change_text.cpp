// Changes written as text: FLAG@T[-T2], NAME=VALUE@T, VALVE=PERCENT@T, LOOP@T.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "plantsim/names.h"
#include "plantsim/number_text.h"
#include "plantsim/number_or_key.h"
#include "plantsim/control.h"
#include "plantsim/scenario_input.h"
#include "numerics/float_model.h"

namespace plantsim {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void fail(const std::string& why) { throw std::invalid_argument(why); }

double number_at(std::string_view text, const char* what) {
  const std::optional<double> v = decimal_number(text);
  if (!v) fail(std::string(what) + " '" + std::string(text) + "' is not a number");
  return *v;
}

double hours_at(std::string_view text) { return number_at(text, "the time"); }

int entry(NameTable table, std::string_view text) {
  try {
    return number_or_key(table, text);
  } catch (const std::invalid_argument& e) {
    fail(e.what());
  }
}

const char* usage(ChangeOption o) {
  switch (o) {
    case ChangeOption::fault: return "FLAG@HOURS or FLAG@HOURS-HOURS, e.g. 6@1, 6@1-5 or feed_3_loss@1";
    case ChangeOption::setpoint: return "NAME=VALUE@HOURS, e.g. production=20@2 or 6=20@2";
    case ChangeOption::valve: return "VALVE=PERCENT@HOURS, e.g. 10=35@2 or reactor_coolant_valve=35@2";
    case ChangeOption::manual:
    case ChangeOption::automatic: return "LOOP@HOURS, e.g. reactor_temp@2 or 1@2";
  }
  return "";
}

// The three parts of NAME=VALUE@T (the last '@').
struct NameValueAt {
  std::string_view name, value, time;
};
// Cuts at the first '=' and the last '@': "production=20@2" has them at 10 and 13, so the value is
// the 13 - 10 - 1 = 2 characters "20". An '@' before the '=' ("6@2=20") is refused here, while an
// empty value or time is refused later, when decimal_number finds no digit in it. The parts are
// views into text and must not outlive it.
NameValueAt split_name_value_at(std::string_view text, ChangeOption o) {
  const size_t eq = text.find('=');
  const size_t at = text.rfind('@');
  if (eq == std::string_view::npos || at == std::string_view::npos || at < eq)
    fail(std::string("expected ") + usage(o));
  return {text.substr(0, eq), text.substr(eq + 1, at - eq - 1), text.substr(at + 1)};
}

// Unlike the other forms this one cuts at the first '@', so a second one stays in the times and is
// refused there as not a number.
FaultChange fault_from(std::string_view text) {
  const size_t at = text.find('@');
  if (at == std::string_view::npos) fail(std::string("expected ") + usage(ChangeOption::fault));
  FaultChange f;
  f.flag = entry(NameTable::disturbance, text.substr(0, at));
  const std::string_view times = text.substr(at + 1);
  // The '-' between two times: not a leading one (a negative onset) and not
  // an exponent's sign (6@1e-7).
  size_t dash = times.find('-', 1);
  // For "1e-7-5" the search first stops at index 2, sees the 'e' before it and goes on to index 4:
  // onset 1e-7, end 5.
  while (dash != std::string_view::npos && (times[dash - 1] == 'e' || times[dash - 1] == 'E'))
    dash = times.find('-', dash + 1);
  f.onset_h = hours_at(times.substr(0, dash));
  // Without a separating '-', dash is npos: the substr above took the whole text as onset, and
  // end_h keeps the default of FaultChange. A trailing '-' ("6@1-") gives an empty end time, which
  // is refused.
  if (dash != std::string_view::npos) f.end_h = hours_at(times.substr(dash + 1));
  return f;
}

SetpointChange setpoint_from(std::string_view text) {
  const NameValueAt p = split_name_value_at(text, ChangeOption::setpoint);
  SetpointChange c;
  // The name may be a number or a key, but the change stores the key from the setpoint table, so
  // both spellings give the same change.
  c.key = setpoint_name(entry(NameTable::setpoint, p.name)).key;
  c.value = number_at(p.value, "the value");
  c.time_h = hours_at(p.time);
  return c;
}

ValveChange valve_from(std::string_view text) {
  const NameValueAt p = split_name_value_at(text, ChangeOption::valve);
  ValveChange v;
  v.valve = entry(NameTable::valve, p.name);
  v.percent = number_at(p.value, "the percent");
  v.time_h = hours_at(p.time);
  return v;
}

// Manual and automatic share this form; the option picks the usage text in the refusal and sets
// the manual flag.
LoopModeChange loop_mode_from(std::string_view text, ChangeOption o) {
  const size_t at = text.rfind('@');
  if (at == std::string_view::npos) fail(std::string("expected ") + usage(o));
  LoopModeChange m;
  m.loop = entry(NameTable::loop, text.substr(0, at));
  m.manual = o == ChangeOption::manual;
  m.time_h = hours_at(text.substr(at + 1));
  return m;
}

}  // namespace

// Accepts an optional sign, digits with an optional point, and an optional exponent, and nothing
// around them: blanks, hex digits, "inf" and "nan" all give nullopt. Callers add their own
// message.
std::optional<double> decimal_number(std::string_view w) {
  size_t i = !w.empty() && (w[0] == '-' || w[0] == '+') ? 1 : 0;
  // Counts digits on both sides of the point, so ".5" and "5." pass while "", "-" and "." do not.
  size_t mantissa = 0;
  while (i < w.size() && is_digit(w[i])) ++i, ++mantissa;
  if (i < w.size() && w[i] == '.')
    for (++i; i < w.size() && is_digit(w[i]); ++i) ++mantissa;
  if (mantissa == 0) return std::nullopt;
  if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
    ++i;
    if (i < w.size() && (w[i] == '-' || w[i] == '+')) ++i;
    // An exponent letter needs at least one digit after it: "1e" and "1e+" are refused, where
    // strtod alone would read the 1 and stop.
    if (i == w.size() || !is_digit(w[i])) return std::nullopt;
    while (i < w.size() && is_digit(w[i])) ++i;
  }
  if (i != w.size()) return std::nullopt;
  // Only the grammar above reaches strtod, which rounds such text correctly
  // in every C library the project builds with; no locale's decimal comma
  // can be in it.
  const std::string text(w);
  // strtod needs a terminated string, which a string_view does not promise, hence the copy in
  // text.
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The end test refuses a value strtod read only in part, as it would under a locale whose
  // decimal sign is not the point. The finite test refuses overflow such as "1e999".
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

const char* change_option_name(ChangeOption o) {
  switch (o) {
    case ChangeOption::fault: return "fault";
    case ChangeOption::setpoint: return "setpoint";
    case ChangeOption::valve: return "valve";
    case ChangeOption::manual: return "manual";
    case ChangeOption::automatic: return "auto";
  }
  return "";
}

// The text is parsed before push_back is reached, so a refused change throws and leaves the
// scenario as it was. Accepted changes are kept in the order of the calls.
void add_change(Scenario& s, ChangeOption option, std::string_view text) {
  switch (option) {
    case ChangeOption::fault: s.faults.push_back(fault_from(text)); return;
    case ChangeOption::setpoint: s.setpoints.push_back(setpoint_from(text)); return;
    case ChangeOption::valve: s.valves.push_back(valve_from(text)); return;
    case ChangeOption::manual:
    case ChangeOption::automatic: s.loop_modes.push_back(loop_mode_from(text, option)); return;
  }
}

// Warns only when all the values lie strictly between 0 and 1. A single 0, 1 or 35 among them
// shows that percent may well be meant, and the result is then empty, as it is for no valves at
// all. The message quotes just the first change.
std::string valve_fraction_warning(const std::vector<ValveChange>& valves) {
  if (valves.empty()) return "";
  for (const ValveChange& v : valves)
    if (!(v.percent > 0 && v.percent < 1)) return "";
  const ValveChange& first = valves.front();
  // The value as given; the percent it was likely meant as, without the
  // last digits' noise of the product (0.07 * 100 is 7.000000000000001).
  const std::string meant = number_text(first.percent * 100, 15);
  return "every value is between 0 and 1, and valve commands are percent (0 to 100): valve " +
         std::to_string(first.valve) + " (" + valve(first.valve).key + ") goes to " + message_number(first.percent) +
         " %; write " + meant + " for " + meant + " %";
}

}  // namespace plantsim
