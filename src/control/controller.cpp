// The update law of the base controller: velocity-form PI loops at fixed
// sample instants counted in whole plant steps, analyzer loops once per new
// analyzer value, ratio feeds scaled by the production index, and the
// pressure override that cuts production before the reactor pressure limit.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "plantsim/number_text.h"
#include "control/design.h"
#include "plantsim/plant.h"
#include "plantsim/control.h"

namespace plantsim {

using control::design;
using control::LoopDesign;
using control::Output;

namespace {

double clamp(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

// Production index after the override's cut, percent of base.
double effective_index(const ControllerState& s) {
  const double index = s.loop[control::kProduction - 1].output;
  const double cut = s.loop[control::kPressureOverride - 1].output;
  return index * (1.0 - cut / 100.0);
}

// Whole plant steps from the controller's start to time_h. Plant time is a
// sum of equal steps, so the quotient is an integer up to rounding noise far
// below half a step; adding one half and truncating gives that integer.
std::int64_t steps_since_start(const ControllerState& s, double time_h) {
  const double x = (time_h - s.start_time_h) / kStepHours;
  if (!std::isfinite(time_h))
    throw std::invalid_argument("controller_update: time " + message_number(time_h) + " h is not finite");
  if (!(x > -0.5))
    throw std::invalid_argument("controller_update: time " + message_number(time_h) +
                                " h lies before the controller's start at " +
                                message_number(s.start_time_h) + " h");
  if (!(x < 9.0e15))
    throw std::invalid_argument("controller_update: time " + message_number(time_h) +
                                " h lies more than 9e+15 steps after the controller's start at " +
                                message_number(s.start_time_h) + " h");
  return std::int64_t(x + 0.5);
}

// The output a loop finds in the plant: what it would have to be for its
// valve (or its target setpoint) to stay where it is.
double output_found(const ControllerParams& p, const ControllerState& s, int k, const double* mv) {
  const LoopDesign& d = design(k);
  const double index = effective_index(s);
  switch (d.output) {
    case Output::kValve:
      return mv[d.valve - 1];
    case Output::kRatioValve:
      return index > 0 ? mv[d.valve - 1] * 100.0 / index : s.loop[k - 1].output;
    case Output::kProductionIndex: {
      const double cut = s.loop[control::kPressureOverride - 1].output;
      const double keep = 1.0 - cut / 100.0;
      return keep > 0 ? mv[d.valve - 1] * 100.0 / p.feed_1_at_full_index / keep
                      : s.loop[k - 1].output;
    }
    case Output::kCut:
      return s.loop[k - 1].output;
    case Output::kSetpoint:
      return s.loop[k - 1].primed ? s.loop[k - 1].output : p.loop[d.target - 1].setpoint;
  }
  return s.loop[k - 1].output;
}

// Takes output and measurement from the plant, so that the next sample
// instant moves on from here without a bump.
void prime(const ControllerParams& p, ControllerState& s, int k, const double* meas,
           const double* mv) {
  LoopState& ls = s.loop[k - 1];
  const double y = meas[design(k).meas - 1];
  ls.output = clamp(output_found(p, s, k, mv), p.loop[k - 1].out_lo, p.loop[k - 1].out_hi);
  ls.filtered = y;
  ls.last_meas = y;
  ls.last_seen = y;
  ls.primed = 1;
}

// One PI move in velocity form, proportional on the measurement.
void pi_move(const LoopParams& lp, LoopState& ls, double setpoint, double y, double sample_h,
             bool may_rise) {
  const double integral = sample_h / lp.reset_h * (setpoint - y);
  double move = lp.gain * (integral - (y - ls.last_meas));
  if (!may_rise && move > 0) move = 0;
  ls.output = clamp(ls.output + move, lp.out_lo, lp.out_hi);
  ls.last_meas = y;
}

void write_ratio_valves(const ControllerParams& p, const ControllerState& s, double* mv) {
  const double index = effective_index(s);
  for (int k = 1; k <= kControllerLoopCount; ++k) {
    const LoopDesign& d = design(k);
    if (s.loop[k - 1].manual) continue;
    if (d.output == Output::kRatioValve)
      mv[d.valve - 1] = clamp(s.loop[k - 1].output * index / 100.0, 0.0, 100.0);
    else if (d.output == Output::kProductionIndex)
      mv[d.valve - 1] = clamp(p.feed_1_at_full_index * index / 100.0, 0.0, 100.0);
  }
}

}  // namespace

void controller_start(const ControllerParams& params, ControllerState& state, double time_h,
                      const double* meas41, const double* mv12) {
  validate_controller_params(params);
  if (!std::isfinite(time_h))
    throw std::invalid_argument("controller_start: time must be finite, got " +
                                message_number(time_h));
  for (int i = 0; i < kControllerMeasCount; ++i)
    if (!std::isfinite(meas41[i]))
      throw std::invalid_argument("controller_start: measurement " + std::to_string(i + 1) +
                                  " is not finite");
  for (int i = 0; i < kControllerValveCount; ++i)
    if (!std::isfinite(mv12[i]))
      throw std::invalid_argument("controller_start: valve command " + std::to_string(i + 1) +
                                  " is not finite");
  ControllerState s{};
  s.start_time_h = time_h;
  s.last_time_h = time_h;
  s.started = 1;
  // The cut starts at zero; the production index comes first so that the
  // ratio loops find their ratios at the index the plant runs at.
  prime(params, s, control::kPressureOverride, meas41, mv12);
  s.loop[control::kPressureOverride - 1].output =
      clamp(0.0, params.loop[control::kPressureOverride - 1].out_lo,
            params.loop[control::kPressureOverride - 1].out_hi);
  prime(params, s, control::kProduction, meas41, mv12);
  for (int k = 1; k <= kControllerLoopCount; ++k)
    if (k != control::kPressureOverride && k != control::kProduction) prime(params, s, k, meas41, mv12);
  state = s;
}

void controller_update(const ControllerParams& params, ControllerState& state, double time_h,
                       const double* meas41, double* mv12) {
  if (!state.started)
    throw std::invalid_argument("controller_update: the controller was not started");
  const std::int64_t now = steps_since_start(state, time_h);
  const std::int64_t before = state.steps;
  if (now < before)
    throw std::invalid_argument("controller_update: time " + message_number(time_h) +
                                " h lies before the last update");
  // Inputs checked before anything changes: a throw leaves state and mv12
  // as they were.
  for (int k = 1; k <= kControllerLoopCount; ++k) {
    const int m = design(k).meas;
    if (!std::isfinite(meas41[m - 1]))
      throw std::invalid_argument("controller_update: measurement " + std::to_string(m) +
                                  " is not finite");
    if (!state.loop[k - 1].primed)
      for (int i = 0; i < kControllerValveCount; ++i)
        if (!std::isfinite(mv12[i]))
          throw std::invalid_argument("controller_update: valve command " + std::to_string(i + 1) +
                                      " is not finite");
  }
  const double elapsed_h = double(now - before) * kStepHours;
  bool feeds_moved = false;

  for (int k = 1; k <= kControllerLoopCount; ++k) {
    const LoopDesign& d = design(k);
    const LoopParams& lp = params.loop[k - 1];
    LoopState& ls = state.loop[k - 1];
    const double y = meas41[d.meas - 1];

    if (ls.manual) {
      ls.filtered = y;
      // The production index tracks the caller's feed 1, so that the ratio
      // feeds follow it and the return to automatic finds no step to make.
      if (d.output == Output::kProductionIndex) {
        const double found = output_found(params, state, k, mv12);
        if (found != ls.output) {
          ls.output = found;
          feeds_moved = true;
        }
      }
      continue;
    }
    if (!ls.primed) {  // back from manual: start from what the plant shows
      prime(params, state, k, meas41, mv12);
      continue;
    }
    if (lp.filter_h > 0 && elapsed_h > 0) {
      ls.filtered = ls.filtered + elapsed_h / (lp.filter_h + elapsed_h) * (y - ls.filtered);
    } else {
      ls.filtered = y;
    }

    bool instant;
    if (d.analyzer) {
      instant = y != ls.last_seen;
      ls.last_seen = y;
    } else {
      instant = now / lp.sample_steps != before / lp.sample_steps;
    }
    if (!instant) continue;

    const double sample_h = double(lp.sample_steps) * kStepHours;
    const bool may_rise =
        !(k == control::kProduction && state.loop[control::kPressureOverride - 1].output > 0);
    const int outer = control::outer_loop(k);
    const double sp = outer ? state.loop[outer - 1].output : lp.setpoint;
    pi_move(lp, ls, sp, ls.filtered, sample_h, may_rise);

    if (d.output == Output::kValve)
      mv12[d.valve - 1] = ls.output;
    else if (d.output != Output::kSetpoint)
      feeds_moved = true;
  }
  if (feeds_moved) write_ratio_valves(params, state, mv12);
  state.steps = now;
  state.last_time_h = time_h;
}

}  // namespace plantsim
