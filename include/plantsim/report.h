// What the model reports beyond its derivatives. Each evaluation: which
// operating limits it found crossed, the continuous measurements before their
// noise, and the values of the random-walk disturbance processes. Each run:
// whether and when it first crossed a limit. Reading them never changes the
// model's results.
#pragma once

#include <cstdint>

#include "plantsim/names.h"
#include "plantsim/one_based.h"

namespace plantsim {

constexpr int kContinuousMeas = 22;  // meas 1-22 carry noise; 23-41 are analyzers
constexpr int kWalkCount = kWalkNameCount;  // random-walk disturbance processes: 12

struct EvaluationReport {
  std::uint32_t limits = 0;                // bit k-1 set: operating limit k crossed
  OneBased<double, kContinuousMeas> clean_meas{};  // meas 1-22 before noise, engineering units
  OneBased<double, kWalkCount> walks{};    // process values at the evaluation time (1-9 about
                                           // their base values, 10-12 pulses from 0 to 1)
};

// Whether and where the plant crossed an operating limit.
struct TripStatus {
  std::uint32_t limits = 0;        // bit k-1: limit k crossed in the last evaluation
  bool tripped = false;            // a limit was crossed in some evaluation since start
  double first_time = 0;           // h, time of the first such evaluation (when tripped)
  std::uint32_t first_limits = 0;  // limits crossed in that first evaluation
  int first_limit() const;         // lowest-numbered limit of first_limits; 0 if none
  bool crossed(int k) const { return (limits >> (k - 1)) & 1u; }
};

}  // namespace plantsim
