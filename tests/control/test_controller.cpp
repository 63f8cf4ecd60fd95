// Properties of the controller's laws, on measurements made up by the test
// and on the plant itself: loop signs, no windup at a saturated output, no
// bump on a switch to manual and back or on a setpoint change, an override
// that acts before the pressure limit, sample instants, and the packed form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "plantsim/control.h"
#include "plantsim/plant.h"

namespace plantsim {
namespace {

// A controller fed with made-up measurements at the plant's step times.
struct Bench {
  ControllerParams params = default_controller_params();
  ControllerState state{};
  double meas[kMeasCount];
  double mv[kValveCount];
  double time = 0;

  Bench() {
    static const Plant base;  // base case: measurements and valve commands
    for (int k = 1; k <= kMeasCount; ++k) meas[k - 1] = base.meas(k);
    for (int k = 1; k <= kValveCount; ++k) mv[k - 1] = base.mv(k);
    controller_start(params, state, time, meas, mv);
  }
  void run(long steps) {
    for (long s = 0; s < steps; ++s) {
      time = time + kStepHours;
      controller_update(params, state, time, meas, mv);
    }
  }
  // Holds loop's measurement near value for steps; an analyzer value is
  // renewed every 360 steps (a new sample, a hair different).
  void hold(int loop, double value, long steps) {
    for (long s = 0; s < steps; ++s) {
      y(loop) = value + ((s / 360) % 2 ? 1e-9 * (std::fabs(value) + 1) : 0.0);
      run(1);
    }
  }
  double& y(int loop) { return meas[loop_name(loop).meas - 1]; }
  double output(int loop) const { return state.loop[loop - 1].output; }
};

// How each loop's output moves its measurement in the plant (+1: a rise of
// the output raises it), as the step tests of docs/control.md showed it.
struct Direction {
  const char* loop;
  int plant_sign;
};
constexpr Direction kDirections[] = {
    {"reactor_temp", -1},      {"separator_level", -1}, {"stripper_level", -1},
    {"reactor_pressure", -1},  {"reactor_level", +1},   {"production", +1},
    {"purge_x1", +1},          {"purge_x3", +1},        {"product_x7", -1},
    {"pressure_override", -1}, {"separator_temp", -1},  {"stripper_temp", +1},
};

// Negative feedback: a measurement above its setpoint moves the output the
// way that brings the measurement down.
TEST(LoopSign, OutputOpposesARiseOfTheMeasurement) {
  for (const Direction& d : kDirections) {
    SCOPED_TRACE(d.loop);
    Bench b;
    const int k = loop_number(d.loop);
    const double before = b.output(k);
    b.params.loop[k - 1].setpoint = b.y(k);
    b.y(k) = b.y(k) + 0.02 * std::fabs(b.y(k)) + 0.5;  // above setpoint, a new analyzer value
    b.run(3600);
    const double moved = b.output(k) - before;
    ASSERT_NE(moved, 0.0);
    EXPECT_EQ(moved > 0 ? 1 : -1, -d.plant_sign);
  }
}

// The directions of the table above hold in the model: each valve-moving
// loop in manual, its valve stepped up, the other loops closed.
TEST(LoopSign, PlantRespondsAsTheTableSays) {
  for (const Direction& d : kDirections) {
    const int k = loop_number(d.loop);
    const LoopName& n = loop_name(k);
    if (n.valve == 0 || n.meas > 22 || k == loop_number("production")) continue;
    SCOPED_TRACE(d.loop);
    Plant with, without;
    Controller c_with, c_without;
    c_with.start(with);
    c_without.start(without);
    c_with.set_manual(k, true);
    c_without.set_manual(k, true);
    with.set_mv(n.valve, with.mv(n.valve) + 5.0);
    for (int s = 0; s < 360; ++s) {
      with.step();
      without.step();
      c_with.update(with);
      c_without.update(without);
    }
    const double change = with.report().clean_meas[n.meas] - without.report().clean_meas[n.meas];
    EXPECT_EQ(change > 0 ? 1 : -1, d.plant_sign) << "change " << change;
  }
}

// Velocity form: an output held at a limit stores nothing, so it leaves the
// limit at the first sample instant after the error changes sign.
TEST(Windup, SaturatedOutputLeavesItsLimitAtOnce) {
  for (const Direction& d : kDirections) {
    SCOPED_TRACE(d.loop);
    Bench b;
    const int k = loop_number(d.loop);
    const double sp = b.params.loop[k - 1].setpoint;
    // Hours with the measurement far on the side that drives the output up.
    b.hold(k, sp - 1e3 * d.plant_sign, 12 * 3600);
    ASSERT_EQ(b.output(k), b.params.loop[k - 1].out_hi);
    // Just past the setpoint on the other side.
    b.hold(k, sp + 0.01 * d.plant_sign, b.params.loop[k - 1].sample_steps + 1);
    EXPECT_LT(b.output(k), b.params.loop[k - 1].out_hi);
  }
}

// Advances plant and controller together.
void run(Plant& p, Controller& c, long steps) {
  for (long s = 0; s < steps; ++s) {
    p.step();
    c.update(p);
  }
}

// Manual: the caller owns the valve. Back in automatic, with every
// measurement at its setpoint, the loop keeps the valve where the caller left
// it; a bumpy return would take it back to the loop's old output.
TEST(Bumpless, ManualAndBack) {
  for (int k = 1; k <= loop_count(); ++k) {
    const LoopName& n = loop_name(k);
    if (n.valve == 0) continue;
    SCOPED_TRACE(n.key);
    Bench b;
    for (int j = 1; j <= loop_count(); ++j)
      if (j != loop_number("pressure_override")) b.params.loop[j - 1].setpoint = b.y(j);
    controller_start(b.params, b.state, b.time, b.meas, b.mv);
    const double at_rest = b.y(k);
    b.run(100);
    set_manual(b.params, b.state, k, true);
    EXPECT_TRUE(is_manual(b.state, k));
    const double mine = b.mv[n.valve - 1] + 2.0;
    b.mv[n.valve - 1] = mine;
    b.hold(k, at_rest, 900);
    EXPECT_EQ(b.mv[n.valve - 1], mine);  // never written while in manual
    set_manual(b.params, b.state, k, false);
    EXPECT_FALSE(is_manual(b.state, k));
    b.hold(k, at_rest, 2 * b.params.loop[k - 1].sample_steps + 720);
    EXPECT_NEAR(b.mv[n.valve - 1], mine, 1e-4);  // the hold's renewals move it a hair
  }
}

// The production loop in manual is a ratio station: the other feeds follow
// the caller's feed 1.
TEST(Bumpless, ManualProductionCarriesTheRatioFeeds) {
  Bench b;
  const double feed_3 = b.mv[2];
  set_manual(b.params, b.state, loop_number("production"), true);
  b.mv[0] = b.mv[0] * 0.9;
  b.run(1);
  EXPECT_NEAR(b.mv[2], 0.9 * feed_3, 1e-9);
}

// A setpoint change acts through the integral term only: at the first
// sample instant the output differs from an unchanged twin by the integral
// of the change, not by the gain times the change.
TEST(Bumpless, SetpointChangeHasNoProportionalKick) {
  for (int k = 1; k <= setpoint_count(); ++k) {
    const int loop = setpoint_name(k).loop;
    if (loop_name(loop).meas > 22 || loop == loop_number("pressure_override")) continue;
    SCOPED_TRACE(setpoint_name(k).key);
    Plant p;
    Controller c;
    c.start(p);
    // The setpoint of a cascade's inner loop is its outer loop's output:
    // the outer loop in manual holds it where the change puts it.
    if (setpoint_name(k).key == std::string("separator_temp"))
      c.set_manual(loop_number("reactor_level"), true);
    run(p, c, 1800);
    Plant p2 = p;
    Controller c2 = c;
    const double step = 1.0;
    c2.set_setpoint(k, c2.setpoint(k) + step);
    EXPECT_EQ(c2.setpoint(k), c.setpoint(k) + step);
    const LoopParams& lp = c.params().loop[loop - 1];
    run(p, c, lp.sample_steps);
    run(p2, c2, lp.sample_steps);
    const double integral = std::fabs(lp.gain) * lp.sample_steps * kStepHours / lp.reset_h * step;
    const double diff = std::fabs(c2.state().loop[loop - 1].output - c.state().loop[loop - 1].output);
    EXPECT_LE(diff, integral * (1 + 1e-9));
    EXPECT_GT(diff, 0.0);
  }
}

// A filter time set on a running controller (validated; a bad one is
// refused and changes nothing): after a step of the measurement the filtered
// value moves toward it at every step, never past it, and reaches it; the
// loop's first move is smaller than an unfiltered twin's.
TEST(Filter, NonzeroFilterTimeLagsAStepAndDampsTheFirstMove) {
  const int loop = loop_number("reactor_temp");
  Controller c;
  ControllerParams q = c.params();
  q.loop[loop - 1].filter_h = 0.01;  // 36 s
  EXPECT_NO_THROW(c.set_params(q));
  EXPECT_EQ(c.params().loop[loop - 1].filter_h, 0.01);
  q.loop[loop - 1].filter_h = -0.01;
  EXPECT_THROW(c.set_params(q), std::invalid_argument);
  EXPECT_EQ(c.params().loop[loop - 1].filter_h, 0.01);

  Bench plain, filtered;
  plain.run(60);
  filtered.run(60);
  filtered.params = c.params();  // from the next update on
  const double before = filtered.y(loop), after = before + 1.0;
  const double out_plain = plain.output(loop), out_filtered = filtered.output(loop);
  plain.y(loop) = after;
  filtered.y(loop) = after;
  double last = before;
  const int sample = filtered.params.loop[loop - 1].sample_steps;
  for (int s = 0; s < sample; ++s) {
    filtered.run(1);
    const double f = filtered.state.loop[loop - 1].filtered;
    EXPECT_GT(f, last);
    EXPECT_LT(f, after);
    last = f;
  }
  plain.run(sample);
  const double move_plain = std::fabs(plain.output(loop) - out_plain);
  const double move_filtered = std::fabs(filtered.output(loop) - out_filtered);
  EXPECT_GT(move_filtered, 0.0);
  EXPECT_LT(move_filtered, move_plain);
  filtered.run(720);  // twenty filter times
  EXPECT_NEAR(filtered.state.loop[loop - 1].filtered, after, 1e-6);
  EXPECT_EQ(plain.state.loop[loop - 1].filtered, after) << "no filter: the measurement itself";
}

// The override cuts production while the reactor pressure lies between its
// start and the limit of the names table, and lets go below it.
TEST(Override, CutsProductionBeforeThePressureLimit) {
  Bench b;
  const int o = loop_number("pressure_override");
  const double limit = plantsim::limit(limit_number("reactor_pressure_high")).threshold;
  const double start = b.params.loop[o - 1].setpoint;
  ASSERT_LT(start, limit - 50);
  ASSERT_GT(start, b.y(loop_number("reactor_pressure")));
  const double feed_before = b.mv[0];
  b.run(600);
  EXPECT_EQ(b.output(o), 0.0);  // no cut at the base pressure
  EXPECT_NEAR(b.mv[0], feed_before, 1e-3);
  b.meas[6] = (start + limit) / 2;
  b.run(600);
  EXPECT_GT(b.output(o), 0.0);
  EXPECT_LT(b.mv[0], feed_before);  // feed 1 cut
  EXPECT_LT(b.mv[2], b.output(loop_number("purge_x1")));  // feed 3 scaled down too
  b.meas[6] = start - 100;
  b.run(3600);
  EXPECT_EQ(b.output(o), 0.0);  // released
}

// Between sample instants nothing is written; analyzer loops act once per
// new analyzer value.
TEST(SampleInstants, ValvesAreLeftAloneBetweenInstants) {
  Bench b;
  for (LoopParams& lp : b.params.loop) lp.sample_steps = 7;
  controller_start(b.params, b.state, b.time, b.meas, b.mv);
  for (int k = 1; k <= 22; ++k) b.meas[k - 1] = b.meas[k - 1] * 1.01;  // off setpoint, analyzers as they were
  double marked[kValveCount];
  for (int i = 0; i < kValveCount; ++i) b.mv[i] = marked[i] = 10.0 + i;
  b.run(6);
  for (int i = 0; i < kValveCount; ++i) EXPECT_EQ(b.mv[i], marked[i]) << "valve " << i + 1;
  b.run(1);
  EXPECT_NE(b.mv[9], marked[9]);  // reactor coolant written at step 7
  const int a = loop_number("purge_x1");
  const double before = b.output(a);
  b.run(7 * 10);  // no new analyzer value: no move
  EXPECT_EQ(b.output(a), before);
  b.y(a) = b.y(a) + 1;  // a new value: one move, at once
  b.run(1);
  const double after = b.output(a);
  EXPECT_NE(after, before);
  b.run(7 * 10);
  EXPECT_EQ(b.output(a), after);
}

// Same steps, whether the host calls after every step or after several.
TEST(SampleInstants, CountedInWholeSteps) {
  Bench each, batch;
  each.y(1) = batch.y(1) = each.y(1) + 2;
  each.run(3600);
  for (int s = 0; s < 3600; ++s) batch.time = batch.time + kStepHours;
  controller_update(batch.params, batch.state, batch.time, batch.meas, batch.mv);
  EXPECT_EQ(each.state.steps, 3600);
  EXPECT_EQ(batch.state.steps, 3600);
}

// Times the controller cannot take: the message names the right fault
// and quotes the time in a few digits, whatever its size.
TEST(SampleInstants, BadTimesAreNamedShortly) {
  const struct {
    double time_h;
    const char* words;
  } cases[] = {
      {1e308, "time 1e+308 h lies more than 9e+15 steps after the controller's start at 0 h"},
      {-1e308, "time -1e+308 h lies before the controller's start at 0 h"},
      {std::nan(""), "time nan h is not finite"},
  };
  for (const auto& c : cases) {
    Bench b;
    try {
      controller_update(b.params, b.state, c.time_h, b.meas, b.mv);
      ADD_FAILURE() << c.words;
    } catch (const std::invalid_argument& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(c.words), std::string::npos) << m;
      EXPECT_LT(m.size(), 120u) << m;
    }
  }
}

TEST(Packed, RoundTripContinuesBitForBit) {
  Plant p;
  for (int k = 1; k <= kFlagCount; ++k) p.set_disturbance(k, true);
  Controller c;
  c.start(p);
  run(p, c, 3600);
  double packed[kControllerPackedCount];
  pack_controller(c.params(), c.state(), packed);
  ControllerParams params{};
  ControllerState state{};
  unpack_controller(params, state, packed);
  Plant p2 = p;
  run(p, c, 3600);
  for (int s = 0; s < 3600; ++s) {
    p2.step();
    controller_update(params, state, p2.time(), p2.meas().data(), p2.mv().data());
  }
  for (int k = 1; k <= kValveCount; ++k) EXPECT_EQ(p.mv(k), p2.mv(k)) << "valve " << k;
}

TEST(Packed, MalformedVectorsThrowAndChangeNothing) {
  Bench b;
  double good[kControllerPackedCount];
  pack_controller(b.params, b.state, good);
  const int manual_of_loop_1 = kControllerLoopCount * kLoopParamsPacked + 1 + 4;
  struct Bad {
    int index;
    double value;
  } cases[] = {
      {0, std::numeric_limits<double>::quiet_NaN()},  // setpoint
      {2, 0.0},                                       // reset time
      {3, 0.5},                                       // sample steps not whole
      {3, 0.0},                                       // sample steps below 1
      {manual_of_loop_1, 2.0},                        // mode flag
      {kControllerPackedCount - 1, -1.0},             // started flag
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.index);
    double bad[kControllerPackedCount];
    for (int i = 0; i < kControllerPackedCount; ++i) bad[i] = good[i];
    bad[c.index] = c.value;
    ControllerParams params = b.params;
    ControllerState state = b.state;
    params.loop[0].setpoint = 1.5;
    EXPECT_THROW(unpack_controller(params, state, bad), std::invalid_argument);
    EXPECT_EQ(params.loop[0].setpoint, 1.5);
    EXPECT_EQ(state.steps, b.state.steps);
  }
}

// Every setpoint has a valid range holding its base value; the ends are
// accepted, a value just past either end is refused with the range in the
// message and nothing changed.
TEST(Names, SetpointsHaveValidRanges) {
  const ControllerParams base = default_controller_params();
  for (int k = 1; k <= setpoint_count(); ++k) {
    const SetpointName& n = setpoint_name(k);
    SCOPED_TRACE(n.key);
    EXPECT_LT(n.lo, n.hi);
    EXPECT_TRUE(setpoint(base, k) >= n.lo && setpoint(base, k) <= n.hi);
    Bench b;
    set_setpoint(b.params, b.state, k, n.lo);
    set_setpoint(b.params, b.state, k, n.hi);
    std::vector<double> before(kControllerPackedCount), after(kControllerPackedCount);
    pack_controller(b.params, b.state, before.data());
    for (double outside : {std::nextafter(n.lo, -INFINITY), std::nextafter(n.hi, INFINITY)}) {
      try {
        set_setpoint(b.params, b.state, k, outside);
        ADD_FAILURE() << outside << " accepted";
      } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find(std::string(n.unit)), std::string::npos) << e.what();
      }
    }
    pack_controller(b.params, b.state, after.data());
    EXPECT_EQ(before, after);
  }
}

TEST(Names, LookupsAndErrors) {
  EXPECT_EQ(setpoint_name(setpoint_number("production")).unit, std::string("m3/h"));
  EXPECT_EQ(loop_name(setpoint_name(setpoint_number("production")).loop).meas, 17);
  for (int k = 1; k <= loop_count(); ++k) EXPECT_EQ(loop_number(loop_name(k).key), k);
  for (int k = 1; k <= setpoint_count(); ++k) EXPECT_EQ(setpoint_number(setpoint_name(k).key), k);
  Bench b;
  const ControllerParams before = b.params;
  EXPECT_THROW(loop_number("no_such_loop"), std::invalid_argument);
  EXPECT_THROW(setpoint_number(""), std::invalid_argument);
  EXPECT_THROW(loop_name(0), std::out_of_range);
  EXPECT_THROW(setpoint_name(setpoint_count() + 1), std::out_of_range);
  EXPECT_THROW(set_manual(b.params, b.state, 13, true), std::out_of_range);
  EXPECT_THROW(set_setpoint(b.params, b.state, 0, 1.0), std::out_of_range);
  EXPECT_THROW(set_setpoint(b.params, b.state, 1, std::nan("")), std::invalid_argument);
  EXPECT_THROW(set_setpoint(b.params, b.state, 1, INFINITY), std::invalid_argument);
  EXPECT_EQ(b.params.loop[0].setpoint, before.loop[0].setpoint);
  ControllerParams broken = before;
  broken.loop[3].out_lo = 200;
  EXPECT_THROW(Controller{broken}, std::invalid_argument);
  ControllerState fresh{};
  EXPECT_THROW(controller_update(b.params, fresh, 1.0, b.meas, b.mv), std::invalid_argument);
  EXPECT_THROW(controller_update(b.params, b.state, -1.0, b.meas, b.mv), std::invalid_argument);
  EXPECT_THROW(controller_update(b.params, b.state, NAN, b.meas, b.mv), std::invalid_argument);
  // A bad measurement: nothing written, nothing changed.
  b.run(100);
  const ControllerState state_before = b.state;
  double mv_before[kValveCount];
  for (int i = 0; i < kValveCount; ++i) mv_before[i] = b.mv[i];
  b.meas[8] = NAN;  // reactor temperature
  EXPECT_THROW(b.run(1), std::invalid_argument);
  for (int i = 0; i < kValveCount; ++i) EXPECT_EQ(b.mv[i], mv_before[i]);
  EXPECT_EQ(b.state.steps, state_before.steps);
  EXPECT_EQ(b.state.loop[0].output, state_before.loop[0].output);
  Controller c;
  broken.loop[3].out_lo = 200;
  EXPECT_THROW(c.set_params(broken), std::invalid_argument);
  EXPECT_EQ(c.params().loop[3].out_lo, before.loop[3].out_lo);
}

// Controllers share nothing: the same disturbed closed-loop run on two
// threads gives the same bits.
TEST(Threads, IndependentControllersAgree) {
  double result[2][kValveCount];
  auto job = [&](int t) {
    Plant p;
    for (int k = 1; k <= kFlagCount; ++k) p.set_disturbance(k, true);
    Controller c;
    c.start(p);
    run(p, c, 2 * 3600);
    for (int k = 1; k <= kValveCount; ++k) result[t][k - 1] = p.mv(k);
  };
  std::thread a(job, 0), b(job, 1);
  a.join();
  b.join();
  for (int k = 0; k < kValveCount; ++k) EXPECT_EQ(result[0][k], result[1][k]);
}

}  // namespace
}  // namespace plantsim
