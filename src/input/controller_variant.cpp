// Controller variants: the table of the parameters a user may change, their
// ranges, and a variant's controller started on a plant.
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "api/range_check.h"
#include "plantsim/number_text.h"
#include "control/design.h"
#include "plantsim/controller_variant.h"
#include "plantsim/number_or_key.h"
#include "plantsim/plant.h"

namespace plantsim {

namespace {

// The values count from 1 in the order of the rows of kParamNames: parse_key turns a row index
// into a Param and key_text turns it back. A new parameter needs its row at the same position, and
// closed has to stay last because kParamCount is taken from it.
enum class Param { gain = 1, reset_h, sample_s, out_lo, out_hi, filter_h, closed };
constexpr int kParamCount = int(Param::closed);

// The ranges keep every loop a working PI loop of the base design's kind:
// its gain's sign (a reversed sign is positive feedback), times the plant
// can sample, and outputs within what the loop's actuator takes.
// clang-format off
constexpr LoopParamName kParamNames[kParamCount] = {
  {"gain",     "output unit per measurement unit", "the base design's sign, 0.01 to 100 times its size", "proportional gain"},
  {"reset_h",  "h",    "0.001 to 100",                                   "integral (reset) time"},
  {"sample_s", "s",    "a whole number, 1 to 3600",                      "time between the loop's moves; analyzer loops move on each new analysis and count this as its interval"},
  {"out_lo",   "output unit", "within the base design's out_lo..out_hi, at most out_hi", "lowest output"},
  {"out_hi",   "output unit", "within the base design's out_lo..out_hi, at least out_lo", "highest output"},
  {"filter_h", "h",    "0 (no filter) to 10",                            "time constant of the first-order measurement filter"},
  {"closed",   "",     "true or false",                                  "false: the loop is held in manual from the start, its output as it finds it"},
};
// clang-format on

constexpr double kGainFactorLo = 0.01, kGainFactorHi = 100;  // of the base design's gain
constexpr double kResetLoH = 0.001, kResetHiH = 100;
// Applied twice: when set_controller_setting stores a value, and in loop_problem for a variant
// whose fields were filled in directly.
constexpr int kSampleHiS = 3600;
constexpr double kFilterHiH = 10;

// Points into lp, so the caller can read or write through it. sample_s and closed have no double
// in LoopParams and give nullptr; callers must handle those two before dereferencing.
double* field(LoopParams& lp, Param p) {
  switch (p) {
    case Param::gain: return &lp.gain;
    case Param::reset_h: return &lp.reset_h;
    case Param::out_lo: return &lp.out_lo;
    case Param::out_hi: return &lp.out_hi;
    case Param::filter_h: return &lp.filter_h;
    default: return nullptr;
  }
}

// The closed parameter is the inverse of the stored open flag. The loop's parameters are copied
// because field() takes a non-const reference.
double value_of(const ControllerVariant& v, int loop, Param p) {
  if (p == Param::closed) return v.open[loop - 1] ? 0 : 1;
  LoopParams lp = v.params.loop[loop - 1];
  if (p == Param::sample_s) return double(lp.sample_steps);  // one plant step is 1 s
  return *field(lp, p);
}

struct Key {
  // The overrides key stands for the closed switch of loop kPressureOverride. It is kept as 0,
  // which must be replaced by that loop number before any array is indexed.
  int loop;  // 0: overrides
  Param param;
};

// Splits at the last dot and looks up the loop before the parameter, so with both wrong the loop
// is the one reported. The loop may be a number or a key.
Key parse_key(std::string_view key) {
  if (key == kOverridesKey) return {0, Param::closed};
  const size_t dot = key.rfind('.');
  if (dot == std::string_view::npos)
    throw std::invalid_argument("unknown controller parameter '" + std::string(key) +
                                "': expected LOOP.PARAMETER (a loop number or key, then gain, reset_h, sample_s, "
                                "out_lo, out_hi, filter_h or closed) or overrides");
  const int loop = number_or_key(NameTable::loop, key.substr(0, dot));
  const std::string_view name = key.substr(dot + 1);
  for (int k = 1; k <= kParamCount; ++k)
    if (name == kParamNames[k - 1].key) return {loop, Param(k)};
  throw std::invalid_argument("unknown controller parameter '" + std::string(name) + "' of loop " +
                              loop_name(loop).key +
                              ": known are gain, reset_h, sample_s, out_lo, out_hi, filter_h, closed");
}

// Spells the loop by its key even when the user gave its number, so messages and comparisons see
// one form.
std::string key_text(int loop, Param p) {
  return std::string(loop_name(loop).key) + "." + kParamNames[int(p) - 1].key;
}

// The first value of a loop outside its range, "" when none.
std::string loop_problem(const ControllerVariant& v, int k, Param& which) {
  // Checks the gain, then the single ranges, then the order of the two output limits. The
  // parameter at fault goes into which, and that is set only when the returned text is not empty.
  const LoopParams& lp = v.params.loop[k - 1];
  const LoopParams base = default_controller_params().loop[k - 1];
  char buf[160];
  auto range = [&](Param p, double lo, double hi, const char* unit) -> std::string {
    const double x = value_of(v, k, p);
    // Both ends are allowed; a NaN or an infinity counts as outside.
    if (std::isfinite(x) && x >= lo && x <= hi) return "";
    which = p;
    std::snprintf(buf, sizeof buf, "must be from %g to %g%s%s; got %s", lo, hi, *unit ? " " : "", unit,
                  message_number(x).c_str());
    return buf;
  };
  // For a base gain of -4 the allowed gains run from -400 to -0.04. Zero is excluded by name
  // because it passes the sign comparison when the base gain is negative: neither is greater than
  // 0.
  if (!(std::isfinite(lp.gain) && (lp.gain > 0) == (base.gain > 0) && lp.gain != 0 &&
        std::fabs(lp.gain) >= kGainFactorLo * std::fabs(base.gain) &&
        std::fabs(lp.gain) <= kGainFactorHi * std::fabs(base.gain))) {
    which = Param::gain;
    std::snprintf(buf, sizeof buf, "must have the base design's sign and from %g to %g times its size (%s); got %s",
                  kGainFactorLo, kGainFactorHi, message_number(base.gain).c_str(), message_number(lp.gain).c_str());
    return buf;
  }
  // Both output limits are held to the base design's span, so a variant can narrow it but not
  // widen it: with a base of 0 to 100, an out_lo of 20 passes and one of -5 does not.
  for (auto [p, lo, hi, unit] : {std::tuple{Param::reset_h, kResetLoH, kResetHiH, "h"},
                                 std::tuple{Param::sample_s, 1.0, double(kSampleHiS), "s"},
                                 std::tuple{Param::out_lo, base.out_lo, base.out_hi, loop_name(k).output_unit},
                                 std::tuple{Param::out_hi, base.out_lo, base.out_hi, loop_name(k).output_unit},
                                 std::tuple{Param::filter_h, 0.0, kFilterHiH, "h"}}) {
    const std::string why = range(p, lo, hi, unit);
    if (!why.empty()) return why;
  }
  // Both limits are known to be finite and within the base span by now, so only their order is
  // left. Equal limits pass, and a wrong order is reported on out_lo.
  if (!(lp.out_lo <= lp.out_hi)) {
    which = Param::out_lo;
    return "must not exceed out_hi (" + message_number(lp.out_hi) + "); got " + message_number(lp.out_lo);
  }
  return "";
}

}  // namespace

int loop_param_count() { return kParamCount; }
const LoopParamName& loop_param_name(int k) {
  check_number("controller parameter", k, kParamCount);
  return kParamNames[k - 1];
}

// Compares the parameters of the table only. Setpoints and feed_1_at_full_index are not among
// them; variant_problem is what refuses a change in those.
bool is_default(const ControllerVariant& v) {
  const ControllerVariant base;
  for (int k = 1; k <= kControllerLoopCount; ++k)
    for (int p = 1; p <= kParamCount; ++p)
      if (!(value_of(v, k, Param(p)) == value_of(base, k, Param(p)))) return false;
  return true;
}

// Reports the first problem found, going loop by loop, and returns an empty key when there is
// none; check_controller_variant relies on that to decide whether to throw.
VariantProblem variant_problem(const ControllerVariant& v) {
  const ControllerParams base = default_controller_params();
  for (int k = 1; k <= kControllerLoopCount; ++k) {
    Param which = Param::gain;
    const std::string why = loop_problem(v, k, which);
    if (!why.empty()) return {key_text(k, which), why};
    // These fields have no key in the parameter table, but code that fills params directly can
    // still alter them, so they are compared exactly with the base design.
    if (!(v.params.loop[k - 1].setpoint == base.loop[k - 1].setpoint))
      return {std::string(loop_name(k).key) + ".setpoint",
              "is the base design's in a variant; move a setpoint with a setpoint change (at time 0 for the whole run)"};
  }
  if (!(v.params.feed_1_at_full_index == base.feed_1_at_full_index))
    return {"feed_1_at_full_index", "is the base design's in a variant"};
  return {};
}

void check_controller_variant(const ControllerVariant& v) {
  const VariantProblem p = variant_problem(v);
  if (!p.key.empty()) throw std::invalid_argument("controller " + p.key + ": " + p.why);
}

double controller_setting(const ControllerVariant& v, std::string_view key) {
  const Key k = parse_key(key);
  // Loop 0 reads the open flag of the pressure override loop: 1 while that loop is closed, 0 when
  // it is open.
  return k.loop ? value_of(v, k.loop, k.param) : (v.open[control::kPressureOverride - 1] ? 0 : 1);
}

// Gives one spelling per setting: a loop number becomes its key, and the overrides key becomes the
// closed key of the pressure override loop. Two inputs naming the same setting can then be
// compared as text.
std::string controller_key(std::string_view key) {
  const Key k = parse_key(key);
  return key_text(k.loop ? k.loop : int(control::kPressureOverride), k.param);
}

// Checks only what concerns the single value: that it is finite, 0 or 1 for a switch, and a whole
// number in range for sample_s. Gain, times and output limits are stored without their range
// check, which depends on the base design and the other limit; check_controller_variant makes it
// on the complete variant.
void set_controller_setting(ControllerVariant& v, std::string_view key, double value) {
  const Key k = parse_key(key);
  const std::string name = k.loop ? key_text(k.loop, k.param) : kOverridesKey;
  // Rules out NaN before the comparisons below, which a NaN could slip through: value < 1 and
  // value > kSampleHiS are both false for it.
  if (!std::isfinite(value)) throw std::invalid_argument("controller " + name + ": must be finite");
  if (k.param == Param::closed) {
    if (value != 0 && value != 1) throw std::invalid_argument("controller " + name + ": must be true or false");
    // The stored flag is the inverse of the setting: 0 (false) opens the loop, 1 closes it.
    v.open[(k.loop ? k.loop : int(control::kPressureOverride)) - 1] = value == 0;
  } else if (k.param == Param::sample_s) {
    // Has to precede the conversion to an integer, which would drop a fraction and is undefined
    // for a value out of the type's range. 90 passes, 90.5 does not.
    if (value != std::trunc(value) || value < 1 || value > kSampleHiS)
      throw std::invalid_argument("controller " + name + ": must be a whole number of seconds from 1 to " +
                                  std::to_string(kSampleHiS) + "; got " + message_number(value));
    v.params.loop[k.loop - 1].sample_steps = std::int32_t(value);
  } else {
    *field(v.params.loop[k.loop - 1], k.param) = value;
  }
}

// The variant is taken as it is, without a check. The controller is started on the plant before
// any loop goes to manual, so that an open loop holds the output found there rather than one from
// before the start.
Controller started_controller(const ControllerVariant& v, const Plant& plant) {
  Controller c(v.params);
  c.start(plant);
  for (int k = 1; k <= kControllerLoopCount; ++k)
    if (v.open[k - 1]) c.set_manual(k, true);
  return c;
}

}  // namespace plantsim
