// Disturbance flags, the disturbed inputs and the random-walk processes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "disturbances/walks.h"
#include "tests/fixtures.h"

namespace plant {
namespace {

using plant::Stage;
using test::StageRunner;

const double kBase[kWalks] = {0.485, 0.005, 45, 45, 35, 40, 1, 1, 0, 0, 0, 0};

TEST(Flags, NormalisationAndWalkEnables) {
  DataStore s{};
  const int32_t in[kFlags] = {5, -1, 0, 1, INT32_MIN, INT32_MAX, 2, 0, 0, 0,
                              0, 0,  0, 0, 0,         0,         0, 0, 0, -7};
  for (int k = 1; k <= kFlags; ++k) s.dist_flags[k] = in[k - 1];
  normalise_flags(s);
  const int32_t out[kFlags] = {1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 1; k <= kFlags; ++k) EXPECT_EQ(s.dist_flags[k], out[k - 1]) << k;

  // Which walks each flag enables.
  const struct {
    int flag;
    int walks[2];
  } cases[] = {{8, {1, 2}}, {9, {3, 0}},  {10, {4, 0}}, {11, {5, 0}},  {12, {6, 0}},
               {13, {7, 8}}, {16, {9, 0}}, {17, {10, 0}}, {18, {11, 0}}, {20, {12, 0}}};
  for (const auto& c : cases) {
    DataStore t{};
    for (int i = 1; i <= kWalks; ++i) t.walk_enable[i] = 1;
    t.dist_flags[c.flag] = 3;
    normalise_flags(t);
    for (int i = 1; i <= kWalks; ++i)
      EXPECT_EQ(t.walk_enable[i], i == c.walks[0] || i == c.walks[1] ? 1 : 0)
          << "flag " << c.flag << " walk " << i;
  }
  for (int flag : {1, 2, 3, 4, 5, 6, 7, 14, 15, 19}) {
    DataStore t{};
    t.dist_flags[flag] = 1;
    normalise_flags(t);
    for (int i = 1; i <= kWalks; ++i) EXPECT_EQ(t.walk_enable[i], 0) << flag;
  }
}

TEST(Flags, DisturbedInputs) {
  const struct {
    int flag;
    double x1, x2, x3, t1, t4, coolant_r, coolant_s;
  } cases[] = {
      {0, 0.485, 0.005, 0.51, 45, 45, 35, 40},
      {1, 0.455, 0.005, 0.54, 45, 45, 35, 40},
      {2, 0.48256281, 0.01, 0.50743719, 45, 45, 35, 40},
      {3, 0.485, 0.005, 0.51, 50, 45, 35, 40},
      {4, 0.485, 0.005, 0.51, 45, 45, 40, 40},
      {5, 0.485, 0.005, 0.51, 45, 45, 35, 45},
  };
  for (const auto& c : cases) {
    auto e = test::started_plant();
    if (c.flag) e->store.dist_flags[c.flag] = 1;
    StageRunner r(e->store, e->state, 0.05);
    r.run_to(Stage::DisturbedInputs);
    const ProcessBlock& pb = e->store.process_block;
    EXPECT_NEAR(pb.stream_fraction[4][1], c.x1, 1e-15) << c.flag;
    EXPECT_NEAR(pb.stream_fraction[4][2], c.x2, 1e-15) << c.flag;
    EXPECT_NEAR(pb.stream_fraction[4][3], c.x3, 1e-15) << c.flag;
    EXPECT_EQ(pb.stream_temp[1], c.t1) << c.flag;
    EXPECT_EQ(pb.stream_temp[4], c.t4) << c.flag;
    EXPECT_EQ(pb.reactor_coolant_inlet_temp, c.coolant_r) << c.flag;
    EXPECT_EQ(pb.separator_coolant_inlet_temp, c.coolant_s) << c.flag;
    EXPECT_EQ(r.ev.report.walks[7], 1.0);
    EXPECT_EQ(r.ev.report.walks[8], 1.0);
    for (int k = 4; k <= kComponents; ++k) EXPECT_EQ(pb.stream_fraction[4][k], 0.0);
  }
}

TEST(Walks, TimeZeroResetsEveryProcess) {
  auto e = test::started_plant();
  WalkTable& w = e->store.walk_table;
  for (int i = 1; i <= kWalks; ++i) {
    w.walk_a0[i] = 100.0 + i;
    w.walk_a1[i] = 3.0;
    w.walk_a2[i] = -2.0;
    w.walk_a3[i] = 0.5;
    w.walk_t_start[i] = -3.0;
    w.walk_t_end[i] = -1.0;  // ended: the update draws before the reset
  }
  const double seed = e->store.random_seed;
  model_derivatives(e->store, 50, 0.0, e->state, e->deriv);
  for (int i = 1; i <= kWalks; ++i) {
    EXPECT_EQ(walk_value(e->store, i, 0.0), kBase[i - 1]) << i;
    EXPECT_EQ(w.walk_a0[i], w.walk_level_base[i]);
    EXPECT_EQ(w.walk_a1[i], 0.0);
    EXPECT_EQ(w.walk_a2[i], 0.0);
    EXPECT_EQ(w.walk_a3[i], 0.0);
    EXPECT_EQ(w.walk_t_start[i], 0.0);
    EXPECT_EQ(w.walk_t_end[i], 0.1);
  }
  test::Replay replay{seed};
  // The update drew the overridden segments and those draws stay consumed:
  // three per smooth process; the pulses ended above 0.1 and so took a
  // return segment, which draws nothing.
  replay.skip(9 * 3);
  EXPECT_EQ(e->store.random_seed, replay.seed);
}

TEST(Walks, TimeOneTenthStartsEveryProcessAnew) {
  auto e = test::started_plant();
  DataStore& s = e->store;
  const double seed = s.random_seed;
  update_walks(s, std::nextafter(0.1, 0.0));
  EXPECT_EQ(s.random_seed, seed);
  update_walks(s, 0.1);
  for (int i = 1; i <= kWalks; ++i) {
    EXPECT_EQ(s.walk_table.walk_t_start[i], 0.1) << i;
    EXPECT_GE(s.walk_table.walk_t_end[i], 0.1 + 0.1 - 1e-15) << i;
  }
  test::Replay replay{seed};
  replay.skip(9 * 3 + 3);  // three per smooth process, one per pulse rise
  EXPECT_EQ(s.random_seed, replay.seed);
}

// Disabled processes settle on their base and stay there exactly, while the
// generator keeps drawing: three per smooth segment, one per pulse rise.
TEST(Walks, DisabledProcessesStayAtBase) {
  auto e = test::started_plant();
  DataStore& s = e->store;
  test::Replay replay{s.random_seed};
  int segments = 0;
  for (int step = 1; step <= 3000; ++step) {
    const double t = step * 0.01;
    OneBased<double, kWalks> starts = s.walk_table.walk_t_start;
    update_walks(s, t);
    for (int i = 1; i <= kWalks; ++i) {
      if (s.walk_table.walk_t_start[i] != starts[i]) {
        ++segments;
        replay.skip(i <= 9 ? 3 : 1);
      }
      EXPECT_EQ(walk_value(s, i, t), kBase[i - 1]) << "walk " << i << " at " << t;
    }
    ASSERT_EQ(s.random_seed, replay.seed) << "at " << t;
  }
  EXPECT_GT(segments, 12 * 10);
}

// With every process enabled: value and slope run on across each joint,
// values stay within base +- level_dev, and pulses cycle 0 -> 1 -> 0.
TEST(Walks, EnabledProcessesAreSmoothAndBounded) {
  auto e = test::started_plant();
  DataStore& s = e->store;
  for (int i = 1; i <= kWalks; ++i) s.walk_enable[i] = 1;
  const WalkTable& w = s.walk_table;
  int joints = 0, returns = 0;
  for (int step = 1; step <= 20000; ++step) {
    const double t = step * 0.005;
    const WalkTable old = w;
    update_walks(s, t);
    for (int i = 1; i <= kWalks; ++i) {
      if (w.walk_t_start[i] == old.walk_t_start[i]) continue;
      ++joints;
      const double joint = w.walk_t_start[i];
      ASSERT_EQ(joint, old.walk_t_end[i]);
      // The old cubic at its end, against the new one at its start.
      const double h = joint - old.walk_t_start[i];
      const double v_old =
          ((old.walk_a3[i] * h + old.walk_a2[i]) * h + old.walk_a1[i]) * h + old.walk_a0[i];
      const double s_old = (3.0 * old.walk_a3[i] * h + 2.0 * old.walk_a2[i]) * h + old.walk_a1[i];
      const double scale = 1.0 + std::fabs(v_old);
      EXPECT_NEAR(walk_value(s, i, joint), v_old, 1e-12 * scale) << "walk " << i;
      EXPECT_NEAR(w.walk_a1[i], s_old, 1e-9 * (1.0 + std::fabs(s_old))) << "walk " << i;
      const double len = w.walk_t_end[i] - w.walk_t_start[i];
      if (i <= 9) {
        EXPECT_GE(len, w.walk_len_mean[i] - w.walk_len_dev[i] - 1e-12);
        EXPECT_LE(len, w.walk_len_mean[i] + w.walk_len_dev[i] + 1e-12);
        // Ends with zero slope inside the band.
        const double v_end = walk_value(s, i, w.walk_t_end[i]);
        EXPECT_LE(std::fabs(v_end - w.walk_level_base[i]), w.walk_level_dev[i] * (1 + 1e-12));
      } else if (w.walk_a0[i] == 0.0) {  // a rise: 0 to 1 over the segment
        EXPECT_EQ(w.walk_a1[i], 0.0);
        EXPECT_NEAR(walk_value(s, i, w.walk_t_end[i]), 1.0, 1e-12);
      } else {  // a return: from about 1 back to 0 within 0.1 h
        ++returns;
        EXPECT_NEAR(w.walk_a0[i], 1.0, 1e-12);
        EXPECT_NEAR(len, 0.1, 1e-12);
        EXPECT_NEAR(walk_value(s, i, w.walk_t_end[i]), 0.0, 1e-9);
      }
    }
    for (int i = 1; i <= 9; ++i)
      EXPECT_LE(std::fabs(walk_value(s, i, t) - w.walk_level_base[i]),
                w.walk_level_dev[i] * (1 + 1e-12) + 1e-15) << "walk " << i << " at " << t;
  }
  EXPECT_GT(joints, 300);
  EXPECT_GT(returns, 30);
}

// An enable acts from the next segment drawn: a rise drawn while the pulse
// was off stays at 0 to its end; the one after it rises to 1.
TEST(Walks, PulseEnabledMidSegment) {
  auto e = test::started_plant();
  DataStore& s = e->store;
  update_walks(s, 0.1);  // rise segment of walk 10 drawn while it is off
  const double end = s.walk_table.walk_t_end[10];
  s.walk_enable[10] = 1;
  for (double t = 0.1; t < end; t += 0.01) {
    update_walks(s, t);
    EXPECT_EQ(walk_value(s, 10, t), 0.0) << t;
  }
  update_walks(s, end);
  const double rise_end = s.walk_table.walk_t_end[10];
  EXPECT_EQ(s.walk_table.walk_t_start[10], end);
  EXPECT_NEAR(walk_value(s, 10, rise_end), 1.0, 1e-12);
  EXPECT_GT(walk_value(s, 10, 0.5 * (end + rise_end)), 0.0);
  update_walks(s, rise_end);
  EXPECT_NEAR(walk_value(s, 10, rise_end + 0.1), 0.0, 1e-9);
}

// Through the whole model: flag 8 starts the stream 4 composition drifting
// only when the running segment of walks 1 and 2 has ended.
TEST(Walks, CompositionDriftStartsAtTheNextSegment) {
  auto e = test::started_plant();
  e->packed[packed::dist_flags.first + 7] = 1;  // flag 8
  e->time = 0.0;
  step_plant(*e, 50, 1);
  e->time = 0.05;
  step_plant(*e, 50, 1);
  EXPECT_EQ(e->packed[349], 0.485);
  EXPECT_EQ(e->packed[350], 0.005);
  e->time = 0.1;
  step_plant(*e, 50, 1);  // new segments drawn at 0.1 (time >= end)
  e->time = 0.2;
  step_plant(*e, 50, 1);
  EXPECT_NE(e->packed[349], 0.485);
  EXPECT_NE(e->packed[350], 0.005);
  EXPECT_NEAR(e->packed[349], 0.485, 0.03);
  EXPECT_NEAR(e->packed[350], 0.005, 0.003);
}

}  // namespace
}  // namespace plant
