// A controller's params and state as one vector of doubles, for hosts that
// keep it between calls. Layout: per loop the seven LoopParams fields, then
// feed_1_at_full_index, then per loop the six LoopState fields, then steps,
// start_time_h, last_time_h, started.
#include <cmath>
#include <stdexcept>
#include <string>

#include "numerics/float_model.h"
#include "plantsim/control.h"

namespace plantsim {

namespace {

// Up to this bound every whole number has its own double; above it neighbouring step counts would
// share one, and a count might not survive the round trip.
constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53

// Elements are reported counting from one, so a fault in in[0] reads "element 1".
[[noreturn]] void bad(int i, const char* what) {
  throw std::invalid_argument("unpack_controller: element " + std::to_string(i + 1) + " " + what);
}

double finite_at(const double* in, int i) {
  if (!std::isfinite(in[i])) bad(i, "is not finite");
  return in[i];
}

// A whole number in [lo, hi], stored as a double.
double whole_at(const double* in, int i, double lo, double hi) {
  const double v = finite_at(in, i);
  // The range is checked before the callers cast to an integer type, because converting a double
  // that does not fit is undefined behaviour. With bounds 1 and up, 2.5 fails the trunc test and 0
  // fails lo.
  if (v != std::trunc(v) || v < lo || v > hi) bad(i, "must be a whole number in range");
  return v;
}

}  // namespace

// The caller provides room for kControllerPackedCount doubles. Nothing is validated here, so a NaN
// is packed as it is and refused only by unpack_controller, which must read in this same order.
void pack_controller(const ControllerParams& params, const ControllerState& state, double* out) {
  int i = 0;
  for (const LoopParams& lp : params.loop) {
    out[i++] = lp.setpoint;
    out[i++] = lp.gain;
    out[i++] = lp.reset_h;
    out[i++] = double(lp.sample_steps);
    out[i++] = lp.out_lo;
    out[i++] = lp.out_hi;
    out[i++] = lp.filter_h;
  }
  out[i++] = params.feed_1_at_full_index;
  for (const LoopState& ls : state.loop) {
    out[i++] = ls.output;
    out[i++] = ls.last_meas;
    out[i++] = ls.filtered;
    out[i++] = ls.last_seen;
    out[i++] = double(ls.manual);
    out[i++] = double(ls.primed);
  }
  out[i++] = double(state.steps);
  out[i++] = state.start_time_h;
  out[i++] = state.last_time_h;
  out[i++] = double(state.started);
}

// Everything is read into locals and assigned at the very end, so a throw leaves the caller's
// params and state as they were.
void unpack_controller(ControllerParams& params, ControllerState& state, const double* in) {
  ControllerParams p{};
  ControllerState s{};
  int i = 0;
  for (LoopParams& lp : p.loop) {
    lp.setpoint = finite_at(in, i++);
    lp.gain = finite_at(in, i++);
    lp.reset_h = finite_at(in, i++);
    lp.sample_steps = std::int32_t(whole_at(in, i++, 1, 2147483647.0));
    lp.out_lo = finite_at(in, i++);
    lp.out_hi = finite_at(in, i++);
    lp.filter_h = finite_at(in, i++);
  }
  p.feed_1_at_full_index = finite_at(in, i++);
  for (LoopState& ls : s.loop) {
    ls.output = finite_at(in, i++);
    ls.last_meas = finite_at(in, i++);
    ls.filtered = finite_at(in, i++);
    ls.last_seen = finite_at(in, i++);
    ls.manual = std::int32_t(whole_at(in, i++, 0, 1));
    ls.primed = std::int32_t(whole_at(in, i++, 0, 1));
  }
  s.steps = std::int64_t(whole_at(in, i++, 0, kLargestExactInteger));
  s.start_time_h = finite_at(in, i++);
  s.last_time_h = finite_at(in, i++);
  s.started = std::int32_t(whole_at(in, i++, 0, 1));
  // With 12 loops this is 84 + 1 + 72 + 4 = 161. The 7, 6 and 4 are typed by hand: a new field
  // means changing them and both functions.
  static_assert(kControllerPackedCount == kControllerLoopCount * 7 + 1 + kControllerLoopCount * 6 + 4,
                "packed layout and count agree");
  // Finite numbers can still be unusable, such as a reset_h of 0 or out_lo above out_hi.
  validate_controller_params(p);
  params = p;
  state = s;
}

}  // namespace plantsim
