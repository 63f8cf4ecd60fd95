/*
 * Solves many mixture temperatures together: it hands them to the wide code when that is asked for
 * and available, and otherwise takes Newton steps in turn on local copies and writes the results
 * back at the end.
 */
#include "physics/properties.h"

namespace plant {

void mixture_temperatures(const TemperatureSolve* solves, int count, LaneCode code) {
  using namespace property_constants;
  if (code == LaneCode::wide && wide_temperatures_available()) return mixture_temperatures_wide(solves, count);
  double guess[kMaxTemperatureSolves], temp[kMaxTemperatureSolves];
  bool done[kMaxTemperatureSolves];
  for (int j = 0; j < count; ++j) {
    // The caller's slots stay untouched until the last loop; guess keeps the start value for a
    // solve that never meets the tolerance.
    guess[j] = temp[j] = *solves[j].temp;
    done[j] = false;
  }
  int open = count;
  for (int step = 0; step < kIterationLimit && open > 0; ++step)
    for (int j = 0; j < count; ++j) {
      if (done[j]) continue;
      const TemperatureSolve& solve = solves[j];
      double h, s;
      property_detail::enthalpy_with_slope(*solve.table, *solve.fraction, temp[j], h, s, solve.phase);
      const double e = h - solve.target;
      const double d = -(e / s);
      temp[j] = temp[j] + d;
      if (std::fabs(d) < kTemperatureTolerance) done[j] = true, --open;
    }
  for (int j = 0; j < count; ++j) *solves[j].temp = done[j] ? temp[j] : guess[j];
}

}  // namespace plant
