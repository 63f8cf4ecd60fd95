// The start and step entry points: what a start leaves behind, repeated
// starts, the step count and state count rules, and independent plants.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

#include "tests/fixtures.h"

namespace plant {
using plantsim::Plant;
namespace {

TEST(Start, InitialSituation) {
  auto e = test::started_plant();
  const DataStore& s = e->store;
  const ProcessBlock& pb = s.process_block;
  EXPECT_EQ(e->time, 0.0);
  EXPECT_EQ(e->state[50], 50.0);
  EXPECT_EQ(e->state[39], double(63.05263f));
  EXPECT_EQ(e->state[20], 0.0079906200783);
  for (int i = 1; i <= kValves; ++i) {
    EXPECT_EQ(s.mv[i], e->state[38 + i]) << i;
    EXPECT_EQ(pb.valve_target[i], e->state[38 + i]) << i;
    EXPECT_EQ(pb.valve_stick_band[i], 2.0) << i;
    EXPECT_EQ(s.valve_stick_flags[i], 0) << i;
    if (i != 9) {
      EXPECT_GE(pb.valve_time_const[i], 5.0 / 3600.0) << i;
      EXPECT_LE(pb.valve_time_const[i], 9.0 / 3600.0) << i;
    }
  }
  EXPECT_EQ(pb.valve_time_const[9], 120.0 / 3600.0);

  // Walks in their reset state, generator untouched, flags off.
  for (int i = 1; i <= kWalks; ++i) {
    EXPECT_EQ(s.walk_table.walk_a0[i], s.walk_table.walk_level_base[i]) << i;
    EXPECT_EQ(s.walk_table.walk_a1[i], 0.0);
    EXPECT_EQ(s.walk_table.walk_a2[i], 0.0);
    EXPECT_EQ(s.walk_table.walk_a3[i], 0.0);
    EXPECT_EQ(s.walk_table.walk_t_start[i], 0.0);
    EXPECT_EQ(s.walk_table.walk_t_end[i], 0.1);
  }
  EXPECT_EQ(e->packed[849], 1431655765.0);
  for (int k = 850; k <= 869; ++k) EXPECT_EQ(e->packed[k], 0.0) << k;

  // The disturbed inputs of the evaluation at time 0, not the feed table.
  EXPECT_EQ(e->packed[349], 0.485);
  EXPECT_NE(e->packed[349], double(0.485f));
  EXPECT_EQ(e->packed[350], 0.005);
  EXPECT_EQ(e->packed[351], 1.0 - 0.485 - 0.005);
  EXPECT_EQ(e->packed[455], 45.0);
  EXPECT_EQ(e->packed[458], 45.0);
  EXPECT_EQ(e->packed[326], double(0.0001f));  // stream 1, component 2: feed table

  PackedState repacked{};
  pack_data_store(s, repacked);
  EXPECT_TRUE(test::same_bits(repacked, e->packed));
}

// The state count matters at the start only through the freeze, which the
// base case does not trigger.
TEST(Start, StateCountDoesNotChangeTheBaseCase) {
  auto a = test::started_plant(50);
  for (double n : {0.0, 38.0, 38.9, -1.0}) {
    auto b = test::started_plant(n);
    EXPECT_TRUE(test::same_bits(a->packed, b->packed)) << n;
    EXPECT_TRUE(test::same_bits(a->deriv, b->deriv)) << n;
    EXPECT_TRUE(test::same_bits(a->store.meas, b->store.meas)) << n;
  }
}

// A second start in the same store starts its solves from the temperatures
// of the first and clears nothing it does not set.
TEST(Start, SecondStartInTheSameStore) {
  auto e = test::started_plant();
  const auto first = std::make_unique<EntryPoint>(*e);
  e->store.process_block.unused_483 = 42.5;
  e->store.process_block.unused_485[3] = -8.0;
  e->store.process_block.reactor_temp = 150.0;  // a different starting guess
  start_plant(*e, 50);
  EXPECT_EQ(e->packed[483], 42.5);
  EXPECT_EQ(e->packed[487], -8.0);
  for (int k : {37, 106, 144, 168, 40, 43, 171, 208, 213, 478}) {
    EXPECT_NEAR(e->packed[k], first->packed[k], 1e-10 * std::fabs(first->packed[k])) << k;
  }
  for (int i = 1; i <= kStates; ++i)
    EXPECT_NEAR(e->deriv[i], first->deriv[i], 1e-9) << i;
  EXPECT_EQ(e->packed[849], 1431655765.0);
}

class Step : public ::testing::Test {
 protected:
  void SetUp() override {
    e = test::started_plant();
    e->time = 0.3;
    for (int f : {3, 8, 13, 17, 19}) e->packed[packed::dist_flags.first + f - 1] = 1;
    for (int i = 1; i <= kValves; ++i) e->store.mv[i] = e->state[38 + i] + 1.0;
  }
  std::unique_ptr<EntryPoint> copy() const { return std::make_unique<EntryPoint>(*e); }
  std::unique_ptr<EntryPoint> e;
};

TEST_F(Step, NoStepsKeepsEverythingButTruncatesTheIntegerBlocks) {
  for (double count : {0.0, 0.99, -1.0, -1e9}) {
    auto a = copy();
    for (int i = 1; i <= kStates; ++i) a->deriv[i] = 7.0 * i;
    a->packed[packed::dist_flags.first + 1] = 0.7;
    a->packed[packed::dist_flags.first + 2] = 2.9;
    const auto before = std::make_unique<EntryPoint>(*a);
    step_plant(*a, 50, count);
    EXPECT_TRUE(test::same_bits(a->state, before->state)) << count;
    EXPECT_TRUE(test::same_bits(a->deriv, before->deriv)) << count;
    EXPECT_TRUE(test::same_bits(a->store.meas, before->store.meas)) << count;
    EXPECT_TRUE(test::same_bits(a->store.mv, before->store.mv)) << count;
    EXPECT_EQ(a->packed[packed::dist_flags.first + 1], 0.0);
    EXPECT_EQ(a->packed[packed::dist_flags.first + 2], 2.0);
    EXPECT_EQ(a->packed[849], before->packed[849]);
  }
}

TEST_F(Step, FractionalStepCountsTruncate) {
  auto a = copy(), b = copy();
  step_plant(*a, 50, 2.9);
  step_plant(*b, 50, 2);
  EXPECT_TRUE(test::same_bits(a->packed, b->packed));
  EXPECT_TRUE(test::same_bits(a->state, b->state));
  auto c = copy();
  step_plant(*c, 50, 3);
  EXPECT_FALSE(test::same_bits(a->state, c->state));
}

TEST_F(Step, StateCountLimitsTheIntegration) {
  const auto before = copy();
  {
    auto a = copy();
    a->time = 0.01;  // no walk segment or analyzer sample due
    step_plant(*a, 0, 3);
    EXPECT_TRUE(test::same_bits(a->state, before->state));
    EXPECT_NE(a->packed[849], before->packed[849]) << "the evaluations still run";
    test::Replay replay{before->packed[849]};
    replay.skip(3 * 264);  // measurement noise only: no segment or sample due
    EXPECT_EQ(a->packed[849], replay.seed);
  }
  {
    auto a = copy();
    step_plant(*a, 38, 5);
    for (int i = 1; i <= 38; ++i) EXPECT_NE(a->state[i], before->state[i]) << i;
    for (int i = 39; i <= 50; ++i) EXPECT_EQ(a->state[i], before->state[i]) << i;
    EXPECT_NE(a->deriv[39], 0.0);  // valve 1 follows its new command
  }
  {
    // Above 50: all 50 integrate, and nothing past the state is written.
    auto a = copy(), b = copy();
    step_plant(*a, 60, 5);
    step_plant(*b, 50, 5);
    EXPECT_TRUE(test::same_bits(a->state, b->state));
    EXPECT_TRUE(test::same_bits(a->deriv, b->deriv));
    EXPECT_TRUE(test::same_bits(a->packed, b->packed));
  }
}

// k steps in one call are k calls of one step, the host advancing its time,
// across walk segments and analyzer instants, with noise and disturbances.
TEST_F(Step, OneCallOfManyStepsEqualsManyCalls) {
  e->time = 0.0;
  const int k = 1500;  // 0 to about 0.42 h
  auto one = copy(), many = copy();
  step_plant(*one, 50, k);
  for (int i = 0; i < k; ++i) {
    step_plant(*many, 50, 1);
    many->time = many->time + kStep;
  }
  EXPECT_TRUE(test::same_bits(one->state, many->state));
  EXPECT_TRUE(test::same_bits(one->deriv, many->deriv));
  EXPECT_TRUE(test::same_bits(one->store.meas, many->store.meas));
  EXPECT_TRUE(test::same_bits(one->packed, many->packed));
  EXPECT_TRUE(test::same_bits(one->store.mv, e->store.mv));
  EXPECT_EQ(one->time, 0.0) << "the call does not advance the host's time";
}

// A Plant steps its data store and packs it only for a reader: whatever a
// caller writes or reads in between, every step leaves what the step entry
// point (unpack, steps, pack) leaves, writes made between two steps reach
// the next one, and reads of a plant that stepped since see its last step.
TEST(PlantStep, StepsTheStoreAsTheStepEntryPointDoes) {
  Plant p;
  static EntryPoint twin;  // large: keep it off the stack
  twin = plantsim::entry_point(p);
  const auto host_step = [](EntryPoint& e, int steps) {
    step_plant(e, 50, steps);
    for (int k = 0; k < steps; ++k) e.time = e.time + kStep;
  };
  const auto flag_element = [](int k) { return packed::dist_flags.first + k - 1; };
  const auto agree = [&](const char* after) {
    SCOPED_TRACE(after);
    EXPECT_EQ(p.seed(), twin.packed[plantsim::kSeedElement]);  // before packed() is read
    for (int k = 1; k <= kFlags; ++k)
      EXPECT_EQ(p.disturbance(k), to_int32(twin.packed[flag_element(k)]) > 0) << "flag " << k;
    const EntryPoint& e = plantsim::entry_point(p);
    EXPECT_TRUE(test::same_bits(e.store.process_block, twin.store.process_block));
    EXPECT_TRUE(test::same_bits(e.store.walk_table, twin.store.walk_table));
    EXPECT_EQ(e.store.random_seed, twin.store.random_seed);
    EXPECT_TRUE(test::same_bits(p.packed(), twin.packed));
    EXPECT_TRUE(test::same_bits(p.state(), twin.state));
    EXPECT_TRUE(test::same_bits(p.meas(), twin.store.meas));
    EXPECT_EQ(p.time(), twin.time);
  };
  p.step(1), host_step(twin, 1);
  agree("one step");
  p.step(200), host_step(twin, 200);
  // Written without a read of packed in between: the rest of packed must
  // still be that of the last step.
  p.set_disturbance(6, true), twin.packed[flag_element(6)] = 1.0;
  p.step(1), host_step(twin, 1);
  agree("a flag set between steps");
  p.step(30), host_step(twin, 30);
  p.set_seed(77), twin.packed[plantsim::kSeedElement] = 77;
  p.step(1), host_step(twin, 1);
  agree("a seed set between steps");
  // A flag of 0.5 in a written packed state: the step's unpack truncates it.
  p.step(5), host_step(twin, 5);
  PackedState edited = p.packed();
  edited[flag_element(13)] = 0.5;
  p.set_packed(edited.data(), plantsim::kPackedCount), twin.packed = edited;
  p.step(1), host_step(twin, 1);
  agree("a packed state written between steps");
  const Plant copy = p;  // a copy of a plant that stepped since its last read
  p.step(7), host_step(twin, 7);
  Plant again = copy;
  again.step(7);
  EXPECT_TRUE(test::same_bits(again.packed(), twin.packed));
  p.restore(p.snapshot());
  p.step(2), host_step(twin, 2);
  agree("a restore");
}

// Runs a plant with its own flags for n calls of `steps` steps.
void run(Plant& p, int calls, int steps) {
  for (int c = 0; c < calls; ++c) p.step(steps);
}
std::unique_ptr<Plant> make_plant(std::initializer_list<int> flags) {
  auto p = std::make_unique<Plant>();
  p->start();
  for (int f : flags) p->set_disturbance(f, true);
  p->mv()[3] = 30.0;
  return p;
}

TEST(Independence, TwoPlantsInOneProcess) {
  auto a_alone = make_plant({8, 9, 17});
  auto b_alone = make_plant({1, 13, 19, 20});
  run(*a_alone, 40, 30);
  run(*b_alone, 40, 30);

  auto a = make_plant({8, 9, 17});
  auto b = make_plant({1, 13, 19, 20});
  for (int c = 0; c < 40; ++c) {
    a->step(30);
    b->step(30);
  }
  EXPECT_TRUE(test::same_bits(a->packed(), a_alone->packed()));
  EXPECT_TRUE(test::same_bits(a->state(), a_alone->state()));
  EXPECT_TRUE(test::same_bits(b->packed(), b_alone->packed()));
  EXPECT_TRUE(test::same_bits(b->meas(), b_alone->meas()));
  EXPECT_FALSE(test::same_bits(a->state(), b->state()));

  // The same two on two threads at once.
  auto ta = make_plant({8, 9, 17});
  auto tb = make_plant({1, 13, 19, 20});
  std::thread t1([&] { run(*ta, 40, 30); });
  std::thread t2([&] { run(*tb, 40, 30); });
  t1.join();
  t2.join();
  EXPECT_TRUE(test::same_bits(ta->packed(), a_alone->packed()));
  EXPECT_TRUE(test::same_bits(ta->state(), a_alone->state()));
  EXPECT_TRUE(test::same_bits(tb->packed(), b_alone->packed()));
  EXPECT_TRUE(test::same_bits(tb->state(), b_alone->state()));
}

}  // namespace
}  // namespace plant
