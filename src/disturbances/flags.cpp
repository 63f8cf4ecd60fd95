// Disturbance flags and the disturbed inputs they and the walks produce.
#include "disturbances/flag_effects.h"
#include "disturbances/walks.h"
#include "model/evaluation.h"

namespace plant {

void normalise_flags(DataStore& store) {
  for (int k = 1; k <= kFlags; ++k) store.dist_flags[k] = store.dist_flags[k] > 0 ? 1 : 0;
  for (int i = 1; i <= kWalks; ++i) store.walk_enable[i] = store.dist_flags[kWalkFlags.flag[i]];
}

void compute_disturbed_inputs(DataStore& store, Evaluation& ev) {
  ProcessBlock& pb = store.process_block;
  const double t = ev.time;
  // A step's flag times its intensity: 1 x 1 is exact, so full size is the
  // exact model, and 1 x 0 gives the same 0 as the flag off.
  auto f = [&store](int k) { return double(store.dist_flags[k]) * store.options.intensity[k]; };
  // Every walk value of this evaluation, read once; the segments do not
  // change again before the next evaluation.
  OneBased<double, kWalks>& w = ev.report.walks;
  for (int i = 1; i <= kWalks; ++i) w[i] = walk_value(store, i, t);

  // Flags 1, 2: composition steps of stream 4; walks 1, 2 drift it.
  CompVector& x4 = pb.stream_fraction[4];
  x4[1] = w[1] - 0.03 * f(1) - 0.00243719 * f(2);
  x4[2] = w[2] + 0.005 * f(2);
  x4[3] = 1.0 - x4[1] - x4[2];
  // Flags 3-5: temperature steps of 5 deg C on top of walks 3-6.
  pb.stream_temp[1] = w[3] + 5.0 * f(3);
  pb.stream_temp[4] = w[4];
  pb.reactor_coolant_inlet_temp = w[5] + 5.0 * f(4);
  pb.separator_coolant_inlet_temp = w[6] + 5.0 * f(5);
  // Walks 7, 8 scale the rates of reactions 1 and 2 (kinetics); 9-12 act on
  // heating, cooling and the reactor outflow (flows, heat transfer).
}

}  // namespace plant
