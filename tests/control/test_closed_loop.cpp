// Closed-loop acceptance: the plant under the base controller for 48
// simulated hours, with no disturbance (on several seeds), with each
// disturbance flag alone from 1 h, and through a production setpoint change.
#include <gtest/gtest.h>

#include <cmath>

#include "plantsim/control.h"
#include "plantsim/plant.h"

namespace plantsim {
namespace {

constexpr long kHour = 3600;

struct Outcome {
  bool tripped = false;
  double trip_h = 0;
  int limit = 0;
  double max_pressure = 0;     // kPa g
  double max_level_dev = 0;    // points, meas 8, 12, 15 against base
  double max_temp_dev = 0;     // degC, meas 9 against base
  double mean_production = 0;  // m3/h, meas 17 over the last 24 h
  double production_setpoint = 0;
};

// flag 0: none. change: fraction of the production setpoint changed at 10 h.
Outcome run_48h(int flag, double seed, double change = 0) {
  Plant p;
  if (seed > 0) p.set_seed(seed);
  const double base[] = {p.meas(8), p.meas(12), p.meas(15)};
  const double base_temp = p.meas(9);
  Controller c;
  c.start(p);
  const int production = setpoint_number("production");
  Outcome o;
  double sum = 0;
  long count = 0;
  for (long s = 1; s <= 48 * kHour; ++s) {
    if (flag && s == kHour) p.set_disturbance(flag, true);
    if (change != 0 && s == 10 * kHour) c.set_setpoint(production, c.setpoint(production) * (1 + change));
    p.step();
    if (p.trip().tripped) {
      o.tripped = true;
      o.trip_h = p.trip().first_time;
      o.limit = p.trip().first_limit();
      break;
    }
    c.update(p);
    o.max_pressure = std::fmax(o.max_pressure, p.meas(7));
    const int levels[] = {8, 12, 15};
    for (int i = 0; i < 3; ++i)
      o.max_level_dev = std::fmax(o.max_level_dev, std::fabs(p.meas(levels[i]) - base[i]));
    o.max_temp_dev = std::fmax(o.max_temp_dev, std::fabs(p.meas(9) - base_temp));
    if (s > 24 * kHour) {
      sum += p.meas(17);
      ++count;
    }
  }
  o.mean_production = count ? sum / double(count) : 0;
  o.production_setpoint = c.setpoint(production);
  return o;
}

class NoDisturbance : public ::testing::TestWithParam<double> {};

TEST_P(NoDisturbance, HoldsTheOperatingPointFor48Hours) {
  const Outcome o = run_48h(0, GetParam());
  ASSERT_FALSE(o.tripped) << "limit " << o.limit << " at " << o.trip_h << " h";
  EXPECT_LE(o.max_pressure, 2900.0);
  EXPECT_LE(o.max_level_dev, 10.0);
  EXPECT_LE(o.max_temp_dev, 1.0);
  EXPECT_NEAR(o.mean_production, o.production_setpoint, 0.01 * o.production_setpoint);
}

// The base seed and two others: the verdict is the design's, not luck's.
INSTANTIATE_TEST_SUITE_P(Seeds, NoDisturbance, ::testing::Values(0.0, 8919.0, 123456789.0));

class OneFlag : public ::testing::TestWithParam<int> {};

TEST_P(OneFlag, NoTripIn48Hours) {
  const Outcome o = run_48h(GetParam(), 0);
  EXPECT_FALSE(o.tripped) << "limit " << o.limit << " at " << o.trip_h << " h";
  EXPECT_LT(o.max_pressure, limit(limit_number("reactor_pressure_high")).threshold);
}

INSTANTIATE_TEST_SUITE_P(Flags, OneFlag, ::testing::Range(1, kFlagCount + 1));

// The production setpoint moved at 10 h, down and up.
class ProductionChange : public ::testing::TestWithParam<double> {};

TEST_P(ProductionChange, SettlesWithoutTrip) {
  const Outcome o = run_48h(0, 0, GetParam());
  ASSERT_FALSE(o.tripped) << "limit " << o.limit << " at " << o.trip_h << " h";
  EXPECT_NEAR(o.mean_production, o.production_setpoint, 0.01 * o.production_setpoint);
  EXPECT_LE(o.max_pressure, 2900.0);
}

INSTANTIATE_TEST_SUITE_P(Fractions, ProductionChange, ::testing::Values(-0.10, 0.10));

}  // namespace
}  // namespace plantsim
