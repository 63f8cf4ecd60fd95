// Plants stepped together in a PlantBatch against the same plants stepped
// alone: bit for bit after every step, with mixed seeds, options, faults,
// state counts, controllers on and off, writes between steps, trips within
// the batch, plants leaving and joining, on the portable and the wide code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "disturbances/random_lanes.h"
#include "plantsim/control.h"
#include "plantsim/plant_batch.h"
#include "tests/fixtures.h"

namespace plantsim {
namespace {

using plant::test::same_bits;

// One plant and, when closed loop, its controller.
struct Lane {
  Plant plant;
  std::unique_ptr<Controller> controller;
};

// The lanes of the mix: lane k differs from the others in seed, options,
// faults, state count, controller or what happens to it between steps.
std::vector<Lane> mixed_lanes(int count) {
  std::vector<Lane> lanes;
  for (int k = 0; k < count; ++k) {
    Lane l{Plant(k % 5 == 4 ? 38 : kStateCount), nullptr};
    Plant& p = l.plant;
    p.set_seed(1.0 + 7919.0 * k * k + 104729.0 * k);
    PlantOptions o;
    if (k % 4 == 1) o.streams = RandomStreams::split, o.noise_seed = 1000u + k;
    if (k % 6 == 2) o.meas_noise_scale = 0.5, o.analyzer_noise_scale = 2;
    if (k % 7 == 3) o.meas_noise_scale = 0;
    if (k % 3 == 0) o.intensity[1 + k % 20] = 0.25;
    p.set_options(o);
    for (int f = 1; f <= kFlagCount; ++f)
      if ((k * 5 + f) % 9 == 0) p.set_disturbance(f, true);
    if (k == 5) {  // every flag on, 50 steps before its trip
      for (int f = 1; f <= kFlagCount; ++f) p.set_disturbance(f, true);
      Plant probe = p;
      long steps = 0;
      while (!probe.trip().tripped) probe.step(1), ++steps;
      p.step(steps - 50);
    }
    if (k == 6) {  // a seed off the whole numbers, in an edited packed state
      OneBased<double, kPackedCount> edited = p.packed();
      edited[kSeedElement] = 12345.5;
      p.set_packed(edited.data(), kPackedCount);
    }
    if (k % 2 == 0) {
      l.controller = std::make_unique<Controller>();
      l.controller->start(p);
    }
    if (k % 8 != 7) p.step(3);  // lane 7 joins at time 0, with no noise in its first step
    lanes.push_back(std::move(l));
  }
  return lanes;
}

// What happens to lane k after `step` steps, the same alone and together.
void upset(Lane& l, int k, int step) {
  Plant& p = l.plant;
  if (step == 500 && k % 3 == 1) p.set_disturbance(6, true);
  if (step == 700 && k % 4 == 2) p.set_mv(3, p.mv(3) + 5.0);
  if (step == 900 && k == 1) p.set_seed(77);
  if (step == 1000 && k == 3) {
    OneBased<double, kPackedCount> edited = p.packed();
    edited[plant::packed::dist_flags.first + 12] = 0.5;  // truncated to 0 by the next step
    p.set_packed(edited.data(), kPackedCount);
  }
  if (step == 1100 && k == 2) p.restore(p.snapshot());
}

void expect_same(const Plant& a, const Plant& b, int k, int step, bool with_packed) {
  SCOPED_TRACE("lane " + std::to_string(k) + " after step " + std::to_string(step));
  const plant::EntryPoint& ea = entry_point(a);
  const plant::EntryPoint& eb = entry_point(b);
  ASSERT_TRUE(same_bits(a.state(), b.state()));
  ASSERT_TRUE(same_bits(a.deriv(), b.deriv()));
  ASSERT_TRUE(same_bits(a.meas(), b.meas()));
  ASSERT_TRUE(same_bits(a.mv(), b.mv()));
  ASSERT_TRUE(same_bits(ea.store.process_block, eb.store.process_block));
  ASSERT_TRUE(same_bits(ea.store.walk_table, eb.store.walk_table));
  ASSERT_TRUE(same_bits(ea.store.dist_flags, eb.store.dist_flags));
  ASSERT_TRUE(same_bits(ea.store.random_seed, eb.store.random_seed));
  ASSERT_TRUE(same_bits(ea.store.noise_seed, eb.store.noise_seed));
  ASSERT_TRUE(same_bits(a.report(), b.report()));
  ASSERT_TRUE(same_bits(a.trip(), b.trip()));
  ASSERT_EQ(a.time(), b.time());
  if (with_packed) {
    ASSERT_TRUE(same_bits(a.packed(), b.packed()));
  }
}

// Steps the lanes alone and the same lanes in a batch for `steps` steps.
// The first plant to trip leaves the batch (and stops alone too), and a
// copy of lane 0 as it is then joins both. Returns the batch's lanes.
std::vector<Lane> run_both(BatchCode code, int count, int steps) {
  std::vector<Lane> alone = mixed_lanes(count), together = mixed_lanes(count);
  alone.reserve(count + 1), together.reserve(count + 1);  // the plants stay where they are
  std::vector<bool> stepping(count, true);
  const PlantBatch batch(code);
  std::vector<Plant*> in_batch;
  for (Lane& l : together) in_batch.push_back(&l.plant);
  bool refilled = false;
  for (int step = 0; step < steps; ++step) {
    for (std::size_t k = 0; k < alone.size(); ++k) {
      upset(alone[k], int(k), step);
      upset(together[k], int(k), step);
      if (!stepping[k]) continue;
      alone[k].plant.step(1);
      if (alone[k].controller) alone[k].controller->update(alone[k].plant);
    }
    batch.step(in_batch);
    for (std::size_t k = 0; k < together.size(); ++k)
      if (stepping[k] && together[k].controller) together[k].controller->update(together[k].plant);
    for (std::size_t k = 0; k < alone.size(); ++k)
      expect_same(together[k].plant, alone[k].plant, int(k), step, step % 97 == 0);
    if (::testing::Test::HasFatalFailure()) return together;
    for (std::size_t k = 0; k < alone.size() && !refilled; ++k)
      if (together[k].plant.trip().tripped) {
        refilled = true;
        stepping[k] = false;
        in_batch.erase(std::find(in_batch.begin(), in_batch.end(), &together[k].plant));
        alone.push_back(Lane{alone[0].plant, nullptr});
        together.push_back(Lane{together[0].plant, nullptr});
        stepping.push_back(true);
        in_batch.push_back(&together.back().plant);
      }
  }
  EXPECT_TRUE(refilled) << "lane 5 was to trip within the run";
  return together;
}

TEST(PlantBatch, EachPlantSteppedTogetherEqualsItAlone) {
  for (const BatchCode code : {BatchCode::portable, BatchCode::wide}) {
    SCOPED_TRACE(code == BatchCode::wide ? "wide" : "portable");
    run_both(code, plant::kMaxNoiseLanes + 3, 1300);  // two groups, the second of 3 lanes
  }
}

TEST(PlantBatch, PortableAndWideCodeGiveTheSameBits) {
  if (!PlantBatch::wide_available()) GTEST_SKIP() << "no wide code on this processor";
  std::vector<Lane> portable = run_both(BatchCode::portable, 13, 400);
  std::vector<Lane> wide = run_both(BatchCode::wide, 13, 400);
  ASSERT_EQ(portable.size(), wide.size());
  for (std::size_t k = 0; k < portable.size(); ++k) expect_same(portable[k].plant, wide[k].plant, int(k), 400, true);
}

TEST(PlantBatch, BatchOfOneIsTheStepAndBadListsHarmNothing) {
  Plant a, b;
  a.step(10), b.step(10);
  PlantBatch().step({&a});
  b.step(1);
  expect_same(a, b, 0, 11, true);

  Plant moved;
  Plant taken(std::move(moved));
  const Plant before = a;
  struct Case {
    std::vector<Plant*> plants;
    const char* says;
  } cases[] = {
      {{&a, nullptr}, "plant 1 is null"},
      {{&a, &taken, &a}, "plants 0 and 2 are the same plant"},
  };
  for (const Case& c : cases) {
    try {
      PlantBatch().step(c.plants);
      ADD_FAILURE() << "no error for " << c.says;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    expect_same(a, before, 0, 11, true);
  }
  EXPECT_THROW(PlantBatch().step({&a, &moved}), std::logic_error);
  expect_same(a, before, 0, 11, true);
  EXPECT_NO_THROW(PlantBatch().step(nullptr, 0));
}

}  // namespace
}  // namespace plantsim
