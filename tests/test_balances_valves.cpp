// Balance equations at the base case, and the valve dynamics: stiction,
// time-zero acceptance, clamping and the flag-driven stiction switches.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "tests/fixtures.h"

namespace plant {
namespace {

using plant::Stage;
using test::StageRunner;

// Evaluates the model on a started plant and checks the derivatives and valve targets it leaves
// behind. Valve i has its position in state 38 + i, and its derivative is the accepted target
// minus that position, divided by the valve's time constant. The store keeps the targets from one
// evaluation to the next, so a valve test sets commands and switches, evaluates, and reads which
// target was accepted.
TEST(Balances, TheBaseCaseIsASteadyState) {
  auto e = test::started_plant();
  const StateVector& d = e->deriv;
  int largest = 1;
  for (int i = 1; i <= kStates; ++i) {
    EXPECT_LT(std::fabs(d[i]), 0.003) << i;
    if (std::fabs(d[i]) > std::fabs(d[largest])) largest = i;
  }
  EXPECT_EQ(largest, 10);
  EXPECT_SHOWN(d[10], "-0.00254");
  EXPECT_SHOWN(d[37], "0.000232");
  EXPECT_SHOWN(d[38], "-0.00100");
  for (int i = 39; i <= 50; ++i) EXPECT_EQ(d[i], 0.0) << i;
}

TEST(Balances, CoolantWithoutFlowTakesOnlyTheDuty) {
  auto e = test::started_plant();
  StageRunner r(e->store, e->state, 0.0);
  r.run_to(Stage::Flows);
  // The flow is zeroed part-way through an evaluation, so that the remaining stages work out
  // deriv[37] without it.
  e->store.process_block.reactor_coolant_flow = 0.0;
  r.run_all();
  const double duty = e->store.process_block.reactor_heat_duty;
  // The divisor is a single-precision constant widened to double, about 1.79999995. A plain 1.8
  // would put the result off by far more than the few last bits EXPECT_DOUBLE_EQ allows.
  EXPECT_DOUBLE_EQ(r.deriv[37], -duty * 1000000.0 / double(1.8f) / 7060.0);
  EXPECT_GT(r.deriv[37], 0.0) << "heat leaves the reactor into the coolant";
}

// A started plant evaluated once more at a positive time with the given
// commands and stiction switches.
class Valves : public ::testing::Test {
 protected:
  // Also called by hand where a test needs a new plant midway.
  void SetUp() override { e = test::started_plant(); }
  ProcessBlock& pb() { return e->store.process_block; }
  // The default lies above zero because time 0 accepts every command and would hide stiction.
  void evaluate(double time = 0.01) {
    model_derivatives(e->store, 50, time, e->state, e->deriv);
  }
  std::unique_ptr<EntryPoint> e;
};

TEST_F(Valves, WithoutStictionEveryChangeIsAccepted) {
  for (int i = 1; i <= kValves; ++i) e->store.mv[i] = e->state[38 + i] + 0.1;
  evaluate();
  for (int i = 1; i <= kValves; ++i) {
    EXPECT_EQ(pb().valve_target[i], e->state[38 + i] + 0.1) << i;
    EXPECT_EQ(e->deriv[38 + i], (pb().valve_target[i] - e->state[38 + i]) /
                                    pb().valve_time_const[i]) << i;
  }
  // Valve 9 is 24 times slower than valves 6, 7, 8, 10, 11 and 12.
  for (int i : {6, 7, 8, 10, 11, 12})
    EXPECT_DOUBLE_EQ(pb().valve_time_const[9] / pb().valve_time_const[i], 24.0) << i;
}

TEST_F(Valves, StickyValveWaitsUntilTheCommandIsMoreThanTheBandAway) {
  e->store.valve_stick_flags[1] = 1;
  pb().valve_target[1] = 50.0;
  // The rows build on each other: the distance is taken from the last accepted target, not from
  // the last command. After 53, the command 54.5 is 1.5 away and ignored, while 56.0 is 3 away and
  // taken; 53.9 is then 2.1 below 56 and taken too.
  const struct {
    double mv;
    double target_after;
  } steps[] = {
      {51.5, 50.0}, {52.0, 50.0}, {48.0, 50.0},  // exactly 2 away is not enough
      {53.0, 53.0},                              // 3 away: the whole command
      {54.5, 53.0}, {56.0, 56.0},                // steps of 1.5 from there
      {56.1, 56.0}, {53.9, 53.9},
  };
  for (const auto& s : steps) {
    e->store.mv[1] = s.mv;
    evaluate();
    EXPECT_EQ(pb().valve_target[1], s.target_after) << "command " << s.mv;
  }
}

TEST_F(Valves, TimeZeroAcceptsEveryCommand) {
  for (int i = 1; i <= kValves; ++i) e->store.valve_stick_flags[i] = 1;
  // At a positive time a sticky valve would ignore a change as small as 1.0.
  for (int i = 1; i <= kValves; ++i) e->store.mv[i] = pb().valve_target[i] + 1.0;
  evaluate(0.0);
  for (int i = 1; i <= kValves; ++i) EXPECT_EQ(pb().valve_target[i], e->store.mv[i]) << i;
}

TEST_F(Valves, CommandsAreClampedButNotChanged) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  e->store.valve_stick_flags[3] = 1;  // a NaN difference is accepted all the same
  const struct {
    int valve;
    double mv, target;
  } cases[] = {{1, 120.0, 100.0}, {2, -5.0, 0.0}, {3, nan, 0.0}, {4, nan, 0.0},
               {6, 100.0, 100.0}, {7, 0.0, 0.0}};
  // The limits act on the target alone: 120 gives 100, -5 gives 0 and NaN gives 0, while the
  // command keeps the value written here.
  for (const auto& c : cases) e->store.mv[c.valve] = c.mv;
  evaluate();
  for (const auto& c : cases) {
    EXPECT_EQ(pb().valve_target[c.valve], c.target) << c.valve;
    EXPECT_EQ(e->deriv[38 + c.valve],
              (c.target - e->state[38 + c.valve]) / pb().valve_time_const[c.valve]);
    // NaN is unequal to itself, so EXPECT_EQ could not confirm that the command was left alone.
    if (std::isnan(c.mv))
      EXPECT_TRUE(std::isnan(e->store.mv[c.valve]));
    else
      EXPECT_EQ(e->store.mv[c.valve], c.mv);
  }
}

// Flags 14, 15 and 19 make valves sticky in the same evaluation.
TEST_F(Valves, StictionFlagsActAtOnce) {
  // Zeros fill the unused places and match no valve, since valves count from 1.
  const struct {
    int flag;
    int valves[4];
  } cases[] = {{19, {5, 7, 8, 9}}, {14, {10, 0, 0, 0}}, {15, {11, 0, 0, 0}}};
  for (const auto& c : cases) {
    // A new plant for each row keeps the flag of the row before from acting here too.
    SetUp();
    e->store.dist_flags[c.flag] = 1;
    for (int i = 1; i <= kValves; ++i) {
      pb().valve_target[i] = 50.0;
      e->store.mv[i] = 51.5;
    }
    // The switches must be set from the flag before the commands are looked at. The command 51.5
    // is only 1.5 from the held 50, so the target shows whether stiction was already on in this
    // evaluation.
    evaluate();
    for (int i = 1; i <= kValves; ++i) {
      bool sticky = false;
      for (int v : c.valves) sticky = sticky || v == i;
      EXPECT_EQ(e->store.valve_stick_flags[i], sticky ? 1 : 0) << "flag " << c.flag << " valve " << i;
      EXPECT_EQ(pb().valve_target[i], sticky ? 50.0 : 51.5) << "flag " << c.flag << " valve " << i;
    }
  }
}

}  // namespace
}  // namespace plant
