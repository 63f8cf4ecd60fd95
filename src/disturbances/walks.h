// The twelve random-walk disturbance processes. Processes 1-9 are smooth
// cubic segments wandering about a base value; 10-12 are pulses rising from
// 0 to 1 and falling back within 0.1 h.
#pragma once

#include "model/data_store.h"

namespace plant {

// Value of process i at time t, extrapolating the current cubic segment:
// ((a3 d + a2) d + a1) d + a0 with d = t - segment start.
inline double walk_value(const DataStore& store, int i, double t) {
  const WalkTable& w = store.walk_table;
  const double d = t - w.walk_t_start[i];
  return ((w.walk_a3[i] * d + w.walk_a2[i]) * d + w.walk_a1[i]) * d + w.walk_a0[i];
}

// Draws the next smooth segment of process i, starting at walk_t_start[i]
// with value x0 and slope s0 (three draws, whether or not it is enabled).
void walk_new_segment(DataStore& store, double x0, double s0, int i);

}  // namespace plant
