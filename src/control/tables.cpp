// Names of the loops and setpoints, lookups by number and key, setpoint and
// mode changes, and the validation of parameters.
#include <cmath>
#include <stdexcept>
#include <string>

#include "plantsim/number_text.h"
#include "api/range_check.h"
#include "control/design.h"
#include "plantsim/control.h"

namespace plantsim {

namespace {

// clang-format off
constexpr LoopName kLoopNames[kControllerLoopCount] = {
  { 1, "reactor_temp",      "degC",  "%",    "reactor temperature; moves the reactor coolant valve",                 9, 10},
  { 2, "separator_level",   "%",     "%",    "separator level; moves the separator underflow valve",                12,  7},
  { 3, "stripper_level",    "%",     "%",    "stripper level; moves the product valve",                             15,  8},
  { 4, "reactor_pressure",  "kPa g", "%",    "reactor pressure; moves the purge valve",                              7,  6},
  { 5, "reactor_level",     "%",     "degC", "reactor level; moves the separator temperature setpoint",              8,  0},
  { 6, "production",        "m3/h",  "%",    "product flow; moves the production index that scales the feeds",     17,  1},
  { 7, "purge_x1",          "mol%",  "%",    "component 1 in the purge; moves feed 3 per unit of production index", 29,  3},
  { 8, "purge_x3",          "mol%",  "%",    "component 3 in the purge; moves feed 4 per unit of production index", 31,  4},
  { 9, "product_x7",        "mol%",  "%",    "component 7 in the product; moves feed 2 per unit of production index", 40, 2},
  {10, "pressure_override", "kPa g", "%",    "reactor pressure high; cuts the production index",                     7,  0},
  {11, "separator_temp",    "degC",  "%",    "separator temperature; moves the separator coolant valve",            11, 11},
  {12, "stripper_temp",     "degC",  "%",    "stripper temperature; moves the stripper heating valve",              18,  9},
};

// The valid ranges keep a setpoint where the plant can be run: temperatures
// and the pressures below their trip limits (reactor 175 degC, 3000 kPa g),
// levels off the vessel's ends, compositions and production within what the
// feeds can make (the production index spans 50..130 % of the base rate),
// and the separator temperature within the reactor level loop's output range.
constexpr SetpointName kSetpointNames[kControllerLoopCount] = {
  //                                                                                      loop    lo      hi
  { 1, "reactor_temp",      "degC",  "reactor temperature",                                   1,  100,    160},
  { 2, "separator_level",   "%",     "separator level",                                       2,   10,     90},
  { 3, "stripper_level",    "%",     "stripper level",                                        3,   10,     90},
  { 4, "reactor_pressure",  "kPa g", "reactor pressure",                                      4, 2400,   2950},
  { 5, "reactor_level",     "%",     "reactor level",                                         5,   10,     90},
  { 6, "production",        "m3/h",  "product flow (production rate)",                        6,   10,     30},
  { 7, "purge_x1",          "mol%",  "component 1 in the purge",                              7,   10,     60},
  { 8, "purge_x3",          "mol%",  "component 3 in the purge",                              8,    5,     50},
  { 9, "product_x7",        "mol%",  "component 7 in the product",                            9,   20,     90},
  {10, "pressure_override", "kPa g", "reactor pressure above which the production is cut",   10, 2500,   2950},
  {11, "separator_temp",    "degC",  "separator temperature (the reactor level loop moves it)", 11,  60,    100},
  {12, "stripper_temp",     "degC",  "stripper temperature",                                 12,   30,    100},
};
// clang-format on

// The measurement and valve columns repeat the design table, for callers
// of loop_name; they must say the same.
constexpr bool names_follow_design() {
  for (int k = 1; k <= kControllerLoopCount; ++k) {
    const LoopName& n = kLoopNames[k - 1];
    if (n.number != k || n.meas != control::kDesign[k - 1].meas ||
        n.valve != control::kDesign[k - 1].valve)
      return false;
  }
  return true;
}
static_assert(names_follow_design(), "loop names agree with the design table");

}  // namespace

int loop_count() { return kControllerLoopCount; }
int setpoint_count() { return kControllerLoopCount; }

const LoopName& loop_name(int k) { return by_number(kLoopNames, "loop", k); }
const SetpointName& setpoint_name(int k) { return by_number(kSetpointNames, "setpoint", k); }
int loop_number(std::string_view key) { return by_key(kLoopNames, "loop", key); }
int setpoint_number(std::string_view key) { return by_key(kSetpointNames, "setpoint", key); }

double setpoint(const ControllerParams& params, int k) {
  check_number("setpoint", k, kControllerLoopCount);
  return params.loop[setpoint_name(k).loop - 1].setpoint;
}

void check_setpoint_value(int k, double value) {
  check_number("setpoint", k, kControllerLoopCount);
  const SetpointName& n = kSetpointNames[k - 1];
  if (!std::isfinite(value))
    throw std::invalid_argument(std::string("setpoint '") + n.key + "' must be finite, got " +
                                message_number(value));
  if (value < n.lo || value > n.hi)
    throw std::invalid_argument(std::string("setpoint '") + n.key + "' must be from " + message_number(n.lo) + " to " +
                                message_number(n.hi) + " " + n.unit + ", got " + message_number(value));
}

void set_setpoint(ControllerParams& params, ControllerState& state, int k, double value) {
  check_setpoint_value(k, value);
  const int loop = kSetpointNames[k - 1].loop;
  params.loop[loop - 1].setpoint = value;
  // The setpoint of a cascade's inner loop is its outer loop's output: move
  // that too, so the change holds while the outer loop is in manual (in
  // automatic the outer loop moves it on from there, without a bump).
  const int outer = control::outer_loop(loop);
  if (outer) state.loop[outer - 1].output = value;
}

void set_manual(const ControllerParams&, ControllerState& state, int loop, bool manual) {
  check_number("loop", loop, kControllerLoopCount);
  LoopState& ls = state.loop[loop - 1];
  if (manual) {
    ls.manual = 1;
  } else if (ls.manual) {
    ls.manual = 0;
    ls.primed = 0;  // the next update takes output and measurement from the plant
  }
}

int loop_of_valve(int valve) {
  check_number("valve", valve, kControllerValveCount);
  for (const LoopName& n : kLoopNames)
    if (n.valve == valve) return n.number;
  return 0;
}

bool is_manual(const ControllerState& state, int loop) {
  check_number("loop", loop, kControllerLoopCount);
  return state.loop[loop - 1].manual != 0;
}

void validate_controller_params(const ControllerParams& params) {
  for (int k = 1; k <= kControllerLoopCount; ++k) {
    const LoopParams& lp = params.loop[k - 1];
    const std::string where = std::string("loop ") + std::to_string(k) + " (" +
                              kLoopNames[k - 1].key + "): ";
    const double values[] = {lp.setpoint, lp.gain, lp.reset_h, lp.out_lo, lp.out_hi, lp.filter_h};
    for (double v : values)
      if (!std::isfinite(v)) throw std::invalid_argument(where + "every value must be finite");
    if (!(lp.reset_h > 0))
      throw std::invalid_argument(where + "reset_h must be > 0, got " + message_number(lp.reset_h));
    if (lp.sample_steps < 1)
      throw std::invalid_argument(where + "sample_steps must be >= 1, got " +
                                  std::to_string(lp.sample_steps));
    if (!(lp.out_lo <= lp.out_hi))
      throw std::invalid_argument(where + "out_lo must not exceed out_hi");
    if (lp.filter_h < 0)
      throw std::invalid_argument(where + "filter_h must be >= 0, got " +
                                  message_number(lp.filter_h));
  }
  if (!std::isfinite(params.feed_1_at_full_index) || !(params.feed_1_at_full_index > 0))
    throw std::invalid_argument("feed_1_at_full_index must be finite and > 0, got " +
                                message_number(params.feed_1_at_full_index));
}

}  // namespace plantsim
