#include "disturbances/walks.h"

#include "disturbances/flag_effects.h"
#include "disturbances/random.h"
#include "model/evaluation.h"

namespace plant {
namespace {

constexpr int kLastSmooth = 9;
constexpr double kReturnTime = 0.1;  // h, fall of a pulse back to 0
constexpr double kResetEnd = 0.1;    // h, end of the first segment after time 0
constexpr double kTurnHeight = 0.1;  // a pulse above this turns back (at full size)

// Enable times the intensity of the flag that enables process i: the size
// of its random part. 1 x 1 and 0 x anything are exact, so full size is the
// exact model and intensity 0 the process switched off.
double walk_size(const DataStore& store, int i) {
  return double(store.walk_enable[i]) * store.options.intensity[kWalkFlags.flag[i]];
}

// The height above which a pulse turns back scales with the pulse; at
// intensity 0 it is the full-size one, so that the process draws exactly
// as a switched-off one does.
double turn_height(const DataStore& store, int i) {
  const double size = store.options.intensity[kWalkFlags.flag[i]];
  return size > 0.0 ? kTurnHeight * size : kTurnHeight;
}

// Value and slope of the finished segment of process i at its end, then the
// new segment starts where the old one ended (not at the evaluation time).
void finish_segment(WalkTable& w, int i, double& x_end, double& s_end) {
  const double h = w.walk_t_end[i] - w.walk_t_start[i];
  const double h2 = h * h;
  const double h3 = h2 * h;
  x_end = ((w.walk_a0[i] + w.walk_a1[i] * h) + w.walk_a2[i] * h2) + w.walk_a3[i] * h3;
  s_end = (w.walk_a1[i] + 2.0 * w.walk_a2[i] * h) + 3.0 * w.walk_a3[i] * h2;
  w.walk_t_start[i] = w.walk_t_end[i];
}

void next_pulse_segment(DataStore& store, int i) {
  WalkTable& w = store.walk_table;
  double x_end, s_end;
  finish_segment(w, i, x_end, s_end);
  if (x_end > turn_height(store, i)) {
    // Return: Hermite segment to 0 with zero slope over 0.1 h.
    w.walk_a0[i] = x_end;
    w.walk_a1[i] = s_end;
    w.walk_a2[i] = -(3.0 * x_end + 0.2 * s_end) / 0.01;
    w.walk_a3[i] = (2.0 * x_end + 0.1 * s_end) / 0.001;
    w.walk_t_end[i] = w.walk_t_start[i] + kReturnTime;
  } else {
    // Rise: parabola from 0 with zero slope to the enable value (times the
    // intensity).
    const double h = uniform_random(store, -1) * w.walk_len_dev[i] + w.walk_len_mean[i];
    const double e = walk_size(store, i);
    w.walk_a0[i] = 0.0;
    w.walk_a1[i] = 0.0;
    w.walk_a3[i] = 0.0;
    w.walk_a2[i] = e / (h * h);
    w.walk_t_end[i] = w.walk_t_start[i] + h;
  }
}

}  // namespace

void walk_new_segment(DataStore& store, double x0, double s0, int i) {
  WalkTable& w = store.walk_table;
  const double e = walk_size(store, i);
  const double h = uniform_random(store, -1) * w.walk_len_dev[i] + w.walk_len_mean[i];
  const double xn = uniform_random(store, -1) * w.walk_level_dev[i] * e + w.walk_level_base[i];
  const double sn = uniform_random(store, -1) * w.walk_slope_dev[i] * e;
  const double h2 = h * h;
  const double h3 = h2 * h;
  w.walk_a0[i] = x0;
  w.walk_a1[i] = s0;
  w.walk_a2[i] = (3.0 * (xn - x0) - (2.0 * s0 + sn) * h) / h2;
  w.walk_a3[i] = (2.0 * (x0 - xn) + (s0 + sn) * h) / h3;
  w.walk_t_end[i] = w.walk_t_start[i] + h;
}

// At most one new segment per process and evaluation; a process that is
// behind catches up one segment per evaluation.
void update_walks(DataStore& store, double time) {
  WalkTable& w = store.walk_table;
  for (int i = 1; i <= kLastSmooth; ++i) {
    if (time >= w.walk_t_end[i]) {
      double x_end, s_end;
      finish_segment(w, i, x_end, s_end);
      walk_new_segment(store, x_end, s_end, i);
    }
  }
  for (int i = kLastSmooth + 1; i <= kWalks; ++i) {
    if (time >= w.walk_t_end[i]) next_pulse_segment(store, i);
  }
}

// Time zero puts every process back to its base value; whatever the update
// drew in this evaluation is overridden, the draws stay consumed.
void reset_walks_at_time_zero(DataStore& store, double time) {
  if (time != 0.0) return;
  WalkTable& w = store.walk_table;
  for (int i = 1; i <= kWalks; ++i) {
    w.walk_a0[i] = w.walk_level_base[i];
    w.walk_a1[i] = 0.0;
    w.walk_a2[i] = 0.0;
    w.walk_a3[i] = 0.0;
    w.walk_t_start[i] = 0.0;
    w.walk_t_end[i] = kResetEnd;
  }
}

}  // namespace plant
