// Continuous measurements and their noise, the operating limits with the
// shutdown freeze, and the sampled analyzers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "model/units.h"
#include "plantsim/names.h"
#include "tests/fixtures.h"

namespace plant {
namespace {

using plant::Stage;
using test::StageRunner;

// Noise-free meas[1..22] of an evaluation of `state` at `time` on a copy of
// the store.
MeasVector clean_measurements(const DataStore& store, const StateVector& state, double time) {
  auto copy = std::make_unique<DataStore>(store);
  StageRunner r(*copy, state, time);
  r.run_to(Stage::Measurements);
  return copy->meas;
}

// The initial state with the reactor liquid cut to a tenth: below the
// 2 m3 limit.
StateVector shutdown_state(const StateVector& state) {
  StateVector s = state;
  for (int i = 4; i <= 9; ++i) s[i] = 0.1 * s[i];
  return s;
}

TEST(Measurements, TimeZeroAgainstTheNextInstant) {
  for (double time : {0.0, 1e-9, -1e-9}) {
    auto e = test::started_plant();
    DataStore& s = e->store;
    s.walk_table.walk_a0[3] = 46.0;  // not the reset state
    s.valve_stick_flags[1] = 1;
    s.mv[1] = s.process_block.valve_target[1] + 1.0;
    for (int k = 23; k <= 41; ++k) s.meas[k] = -k;
    const MeasVector clean = clean_measurements(s, e->state, time);
    const double seed = s.random_seed;
    model_derivatives(s, 50, time, e->state, e->deriv);

    if (time > 0) {
      test::Replay replay{seed};
      for (int k = 1; k <= 22; ++k)
        EXPECT_EQ(s.meas[k], clean[k] + replay.gauss(s.process_block.noise_sigma[k])) << k;
      EXPECT_EQ(s.random_seed, replay.seed) << "264 draws, none else";
    } else {
      for (int k = 1; k <= 22; ++k) EXPECT_EQ(s.meas[k], clean[k]) << time << ", " << k;
      EXPECT_EQ(s.random_seed, seed) << time;
    }
    const bool zero = time == 0.0;
    EXPECT_EQ(s.walk_table.walk_a0[3], zero ? 45.0 : 46.0) << time;
    EXPECT_EQ(s.process_block.valve_target[1] == s.mv[1], zero) << time;
    EXPECT_EQ(s.meas[23] == -23.0, !zero) << time;
  }
}

// Each solve starts from the previous result and keeps its last sub-tolerance
// step, so successive solves of an unchanged state may differ in the last
// bits; both evaluations here start from the same temperatures.
TEST(Measurements, FreshNoiseOnAnUnchangedState) {
  auto e = test::started_plant();
  DataStore& s = e->store;
  const ProcessBlock start = s.process_block;
  MeasVector first{}, clean_first{};
  for (int round = 0; round < 2; ++round) {
    s.process_block.reactor_temp = start.reactor_temp;
    s.process_block.separator_temp = start.separator_temp;
    s.process_block.stripper_temp = start.stripper_temp;
    s.process_block.header_temp = start.header_temp;
    for (int k = 1; k <= 22; ++k) s.meas[k] = round ? 1e6 : -1e6;  // host values: no effect
    const MeasVector clean = clean_measurements(s, e->state, 0.01);
    model_derivatives(s, 50, 0.01, e->state, e->deriv);
    if (round == 0) {
      first = s.meas;
      clean_first = clean;
    } else {
      for (int k = 1; k <= 22; ++k) {
        EXPECT_NE(s.meas[k], first[k]) << k;
        EXPECT_EQ(clean[k], clean_first[k]) << k;
      }
    }
  }
}

TEST(Measurements, ReferenceReadings) {
  auto e = test::started_plant();
  const MeasVector& m = e->store.meas;
  const ProcessBlock& pb = e->store.process_block;
  EXPECT_EQ(m[9], pb.reactor_temp);
  EXPECT_EQ(m[11], pb.separator_temp);
  EXPECT_EQ(m[18], pb.stripper_temp);
  EXPECT_EQ(m[21], e->state[37]);
  EXPECT_EQ(m[22], e->state[38]);
  // Gauge pressure 0 at one atmosphere, level 0 at the bottom of the span.
  StageRunner r(e->store, e->state, 0.0);
  r.run_to(Stage::HeatTransfer);
  e->store.process_block.reactor_pressure = 760.0;
  e->store.process_block.reactor_liquid_volume = double(84.6f);
  r.run_to(Stage::Measurements);
  EXPECT_EQ(m[7], 0.0);
  EXPECT_EQ(m[8], 0.0);
}

TEST(Shutdown, LimitsAreStrict) {
  const double ft3 = double(35.3145f);
  const double inf = std::numeric_limits<double>::infinity();
  // A volume in ft3 whose conversion gives exactly `m3`.
  const auto exactly = [ft3, inf](double m3) {
    double v = m3 * ft3;
    for (int k = 0; k < 8 && v / ft3 != m3; ++k) v = std::nextafter(v, v / ft3 < m3 ? inf : 0.0);
    return v;
  };
  const struct {
    const char* what;
    int meas_index;  // 7 or 9, or 0
    int volume;      // 1 reactor, 2 separator, 3 stripper, or 0
    double value;
    int limit;  // the one limit crossed, or 0
  } cases[] = {
      {"base", 0, 0, 0, 0},
      {"pressure at 3000", 7, 0, 3000.0, 0},
      {"pressure above 3000", 7, 0, std::nextafter(3000.0, inf), 1},
      {"temperature at 175", 9, 0, 175.0, 0},
      {"temperature above 175", 9, 0, 175.0001, 4},
      {"reactor at 2 m3", 0, 1, exactly(2), 0},
      {"reactor below 2 m3", 0, 1, exactly(2) * (1 - 1e-12), 3},
      {"reactor at 24 m3", 0, 1, exactly(24), 0},
      {"reactor above 24 m3", 0, 1, exactly(24) * (1 + 1e-12), 2},
      {"separator at 1 m3", 0, 2, exactly(1), 0},
      {"separator below 1 m3", 0, 2, exactly(1) * (1 - 1e-12), 6},
      {"separator at 12 m3", 0, 2, exactly(12), 0},
      {"separator above 12 m3", 0, 2, exactly(12) * (1 + 1e-12), 5},
      {"stripper at 1 m3", 0, 3, exactly(1), 0},
      {"stripper below 1 m3", 0, 3, exactly(1) * (1 - 1e-12), 8},
      {"stripper at 8 m3", 0, 3, exactly(8), 0},
      {"stripper above 8 m3", 0, 3, exactly(8) * (1 + 1e-12), 7},
  };
  auto e = test::started_plant();
  for (const auto& c : cases) {
    DataStore s = e->store;
    if (c.meas_index) s.meas[c.meas_index] = c.value;
    if (c.volume == 1) s.process_block.reactor_liquid_volume = c.value;
    if (c.volume == 2) s.process_block.separator_liquid_volume = c.value;
    if (c.volume == 3) s.process_block.stripper_liquid_volume = c.value;
    EXPECT_EQ(test_shutdown_limits(s), c.limit ? 1u << (c.limit - 1) : 0u) << c.what;
  }
}

// A volume limit in the level's percent is what the level measurement reads
// with the vessel's liquid at that limit's volume.
TEST(Shutdown, VolumeLimitsInLevelPercentAreWhatTheLevelsRead) {
  auto e = test::started_plant();
  for (int k = 1; k <= plantsim::kLimitCount; ++k) {
    const int meas = plantsim::limit_level_meas(k);
    if (!meas) continue;
    SCOPED_TRACE(plantsim::limit(k).key);
    auto copy = std::make_unique<DataStore>(e->store);
    StageRunner r(*copy, e->state, 0.0);
    r.run_to(Stage::HeatTransfer);
    const double ft3 = plantsim::limit(k).threshold * kCubicFeetPerM3;
    ProcessBlock& pb = copy->process_block;
    (meas == 8 ? pb.reactor_liquid_volume : meas == 12 ? pb.separator_liquid_volume : pb.stripper_liquid_volume) = ft3;
    r.run_to(Stage::Measurements);
    EXPECT_EQ(copy->meas[meas], plantsim::limit_level_percent(k));
  }
}

TEST(Shutdown, MeasurementsStayNoiseFree) {
  auto e = test::started_plant();
  DataStore& s = e->store;
  const StateVector state = shutdown_state(e->state);
  {
    auto copy = std::make_unique<DataStore>(s);
    StageRunner r(*copy, state, 0.01);
    r.run_to(Stage::ShutdownTest);
    ASSERT_EQ(r.ev.shutdown_flag, 1);
  }
  const MeasVector clean = clean_measurements(s, state, 0.01);
  const double seed = s.random_seed;
  model_derivatives(s, 50, 0.01, state, e->deriv);
  for (int k = 1; k <= 22; ++k) EXPECT_EQ(s.meas[k], clean[k]) << k;
  EXPECT_EQ(s.random_seed, seed);
}

// The freeze zeroes deriv[1..state_count] and nothing else.
TEST(Shutdown, FreezeByStateCount) {
  auto base = test::started_plant();
  const StateVector state = shutdown_state(base->state);
  for (int i = 1; i <= kValves; ++i) base->store.mv[i] = 30.0;  // valves on the move
  StateVector unfrozen;
  {
    auto copy = std::make_unique<DataStore>(base->store);
    StageRunner r(*copy, state, 0.01);
    r.run_all();
    unfrozen = r.deriv;
  }
  for (int i = 1; i <= kStates; ++i) ASSERT_NE(unfrozen[i], 0.0) << i;

  for (int32_t n : {50, 38, 1, 0, -3}) {
    auto store = std::make_unique<DataStore>(base->store);
    StateVector deriv;
    for (int i = 1; i <= kStates; ++i) deriv[i] = 1e300;
    model_derivatives(*store, n, 0.01, state, deriv);
    for (int i = 1; i <= kStates; ++i)
      EXPECT_EQ(deriv[i], i <= n ? 0.0 : unfrozen[i]) << "n " << n << ", deriv " << i;
  }
}

// A state count above 50 freezes all 50 and writes nothing beyond deriv.
TEST(Shutdown, StateCountAboveFiftyStaysInsideDeriv) {
  auto base = test::started_plant();
  const StateVector state = shutdown_state(base->state);
  struct Guarded {
    StateVector deriv;
    double after[64];
  };
  for (int32_t n : {51, 60, 1000, INT32_MAX}) {
    auto store = std::make_unique<DataStore>(base->store);
    auto g = std::make_unique<Guarded>();
    for (double& x : g->after) x = -123.0;
    model_derivatives(*store, n, 0.01, state, g->deriv);
    for (int i = 1; i <= kStates; ++i) EXPECT_EQ(g->deriv[i], 0.0) << n;
    for (double x : g->after) EXPECT_EQ(x, -123.0) << n;
  }
}

TEST(Analyzers, PrimedAtTimeZero) {
  auto e = test::started_plant();
  const ProcessBlock& pb = e->store.process_block;
  const int src[19][2] = {{7, 1},  {7, 2},  {7, 3},  {7, 4},  {7, 5},  {7, 6},  {10, 1},
                          {10, 2}, {10, 3}, {10, 4}, {10, 5}, {10, 6}, {10, 7}, {10, 8},
                          {13, 4}, {13, 5}, {13, 6}, {13, 7}, {13, 8}};
  for (int j = 1; j <= 19; ++j) {
    const double x = 100.0 * pb.stream_fraction[src[j - 1][0]][src[j - 1][1]];
    EXPECT_EQ(e->store.meas[22 + j], x) << j;
    EXPECT_EQ(pb.analyzer_hold[j], x) << j;
  }
  EXPECT_EQ(pb.next_sample_time_1, 0.10000000149011612);
  EXPECT_EQ(pb.next_sample_time_2, 0.25);
}

TEST(Analyzers, NoSampleBeforeTheInstantAndHoldBetween) {
  for (double time : {0.05, 0.1, std::nextafter(double(0.1f), 0.0)}) {
    auto e = test::started_plant();
    for (int k = 23; k <= 41; ++k) e->store.meas[k] = 1000.0 + k;
    model_derivatives(e->store, 50, time, e->state, e->deriv);
    for (int k = 23; k <= 41; ++k) EXPECT_EQ(e->store.meas[k], 1000.0 + k) << time;
    EXPECT_EQ(e->store.process_block.next_sample_time_1, double(0.1f)) << time;
  }
  // Through the entry point: the host's analyzer values come back out.
  auto e = test::started_plant();
  e->time = 0.02;
  for (int k = 23; k <= 41; ++k) e->store.meas[k] = -1.0 * k;
  step_plant(*e, 50, 20);
  for (int k = 23; k <= 41; ++k) EXPECT_EQ(e->store.meas[k], -1.0 * k);
}

// The first report shows the time-0 sample plus noise, drawn after the walk
// segments and the measurement noise; the hold takes the present
// composition. Under shutdown the analyzers still sample.
TEST(Analyzers, FirstReportIsTheTimeZeroSample) {
  for (bool shutdown : {false, true}) {
    auto e = test::started_plant();
    DataStore& s = e->store;
    StateVector state = shutdown ? shutdown_state(e->state) : e->state;
    state[28] = 1.2 * state[28];  // a different header (stream 6 and 7) composition
    const OneBased<double, 19> hold0 = s.process_block.analyzer_hold;
    const double seed = s.random_seed;
    const double t = double(0.1f);
    model_derivatives(s, 50, t, state, e->deriv);

    test::Replay replay{seed};
    replay.skip(9 * 3 + 3);                       // walk segments at 0.1 h
    if (!shutdown) for (int k = 1; k <= 22; ++k) replay.gauss(1.0);  // measurement noise
    for (int j = 1; j <= 14; ++j)
      EXPECT_EQ(s.meas[22 + j], hold0[j] + replay.gauss(s.process_block.noise_sigma[22 + j]))
          << "shutdown " << shutdown << ", j " << j;
    EXPECT_EQ(s.random_seed, replay.seed);
    for (int j = 15; j <= 19; ++j) EXPECT_EQ(s.meas[22 + j], hold0[j]) << j;
    const ProcessBlock& pb = s.process_block;
    EXPECT_EQ(pb.analyzer_hold[1], 100.0 * pb.stream_fraction[7][1]);
    EXPECT_NE(pb.analyzer_hold[1], hold0[1]);
    EXPECT_EQ(pb.analyzer_hold[15], hold0[15]);
    EXPECT_EQ(pb.next_sample_time_1, double(0.1f) + double(0.1f));
    EXPECT_EQ(pb.next_sample_time_2, 0.25);
  }
}

TEST(Analyzers, SecondGroupEveryQuarterHour) {
  auto e = test::started_plant();
  step_plant(*e, 50, 900);  // 0 .. 0.25 h; the last evaluation at 899 steps
  EXPECT_EQ(e->store.process_block.next_sample_time_2, 0.25);
  e->time = 0.25;
  const OneBased<double, 19> hold = e->store.process_block.analyzer_hold;
  step_plant(*e, 50, 1);
  EXPECT_EQ(e->store.process_block.next_sample_time_2, 0.5);
  for (int j = 15; j <= 19; ++j) EXPECT_NE(e->store.meas[22 + j], hold[j]) << j;
  EXPECT_NEAR(e->store.meas[37], hold[15], 6 * 0.01);
}

}  // namespace
}  // namespace plant
