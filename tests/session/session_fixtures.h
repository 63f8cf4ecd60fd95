// Small helpers of the session tests: bit comparison of two plants.
#pragma once

#include <cstring>

#include <gtest/gtest.h>

#include "plantsim/plant.h"

namespace session_test {

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Time, state, measurements, valve commands and packed state agree bit for bit.
inline void expect_same_plant(const plantsim::Plant& a, const plantsim::Plant& b) {
  EXPECT_TRUE(same_bits(a.time(), b.time()));
  for (int k = 1; k <= plantsim::kStateCount; ++k)
    ASSERT_TRUE(same_bits(a.state()[k], b.state()[k])) << "state " << k;
  for (int k = 1; k <= plantsim::kMeasCount; ++k)
    ASSERT_TRUE(same_bits(a.meas()[k], b.meas()[k])) << "meas " << k;
  for (int k = 1; k <= plantsim::kValveCount; ++k)
    ASSERT_TRUE(same_bits(a.mv()[k], b.mv()[k])) << "mv " << k;
  for (int k = 1; k <= plantsim::kPackedCount; ++k)
    ASSERT_TRUE(same_bits(a.packed()[k], b.packed()[k])) << "packed " << k;
}

// Open loop, the reactor coolant valve shut at the start: trips at step 195.
constexpr int kCoolantValve = 10;
constexpr long kCoolantTripStep = 195;

}  // namespace session_test
