// The base controller as an experimental variable: a variant of its tuning
// (per loop: gain, reset time, sample interval, output limits, filter) and
// of its structure (which loops are closed). A scenario carries one
// (Scenario::controller); the default is the tuned base design, bit for bit.
//
//   ControllerVariant v;  // the base design
//   set_controller_settings(v, "separator_temp.gain=x0.25,separator_temp.reset_h=x4");
//
// Every host reads a variant through the same text and the same table of
// parameters below, and check_scenario checks it once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plantsim/control.h"

namespace plantsim {

class Plant;

struct ControllerVariant {
  ControllerParams params = default_controller_params();  // tuning, limits; setpoints stay the base design's
  bool open[kControllerLoopCount] = {};  // loop k at [k - 1]; true: held in manual from the start (output as found)
};

// A parameter of a loop, as a user names it after the loop: "gain" in
// "separator_temp.gain". `closed` is a switch (true or false), the others
// numbers; the range is what check_controller_variant allows.
struct LoopParamName {
  const char* key;          // after "LOOP."
  const char* unit;         // unit of the value
  const char* range;        // what is allowed, in words
  const char* description;  // one line
};
int loop_param_count();
const LoopParamName& loop_param_name(int k);  // 1..loop_param_count()

// The key of the one switch that is not a loop's: "overrides" (true: the
// pressure override may cut production; false: the same as
// pressure_override.closed=false).
inline constexpr const char* kOverridesKey = "overrides";

// True when v is the base design (every parameter and switch equal).
bool is_default(const ControllerVariant& v);

// The first parameter of v outside its range: key ("separator_temp.gain")
// and what is allowed; both "" when every one is in range.
struct VariantProblem {
  std::string key;
  std::string why;
};
VariantProblem variant_problem(const ControllerVariant& v);
// Throws std::invalid_argument "controller KEY: WHY" for the first problem.
void check_controller_variant(const ControllerVariant& v);

// One parameter by its key ("separator_temp.gain", "11.reset_h",
// "overrides"): its value (a switch as 1 or 0), and a new value (a number,
// a switch 1 or 0); the key is refused naming it, the value is checked by
// check_controller_variant.
double controller_setting(const ControllerVariant& v, std::string_view key);
// The key as the variant's messages and files write it: "11.reset_h"
// becomes "separator_temp.reset_h", overrides pressure_override.closed.
std::string controller_key(std::string_view key);
void set_controller_setting(ControllerVariant& v, std::string_view key, double value);

// Settings written as text, "KEY=VALUE" items separated by commas:
// "separator_temp.gain=x0.25,separator_temp.reset_h=x4,overrides=false".
// VALUE is a decimal number, xF (F times the base design's value) or, for
// a switch, true or false. Later items win. Throws std::invalid_argument
// naming the item; v is unchanged then. Ranges are check_scenario's.
void set_controller_settings(ControllerVariant& v, std::string_view text);
// The value of one item: the same forms, for a key already known
// (a TOML value given as text).
double controller_value(std::string_view key, std::string_view text);

// True for a switch's key (overrides, LOOP.closed), whose values are true and false.
bool is_controller_switch(std::string_view key);

// The keys of what differs from the base design ("separator_temp.gain"),
// loops and parameters in table order; none at the default. The text of a
// variant for files is the scenario library's (controller_settings_text,
// scenario.h).
std::vector<std::string> controller_changes(const ControllerVariant& v);

// A controller of the variant, started bumpless on the plant, its open
// loops in manual.
Controller started_controller(const ControllerVariant& v, const Plant& plant);

}  // namespace plantsim
