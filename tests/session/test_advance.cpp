// The one step loop: when a change acts, the order of plant step and
// controller update, the stop at a trip, and splitting invariance.
#include <cmath>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "api/plant_access.h"
#include "plantsim/session.h"
#include "session_fixtures.h"

namespace {

using plantsim::advance;
using plantsim::Change;
using plantsim::ChangeKind;
using plantsim::Controller;
using plantsim::LogEntry;
using plantsim::Plant;
using plantsim::StepReport;
using session_test::expect_same_plant;

// Runs the step loop on real plants and compares the results bit for bit with a second
// computation: hand-written stepping for a single run, and single runs for a batch. Changes wait
// in a pending list, act when the run reaches their step index, then leave the list and can add
// entries to a log. A caller that splits a run passes the steps already done, since change steps
// count from the run's start. Further tests cover how a trip, a non-finite reading or a bad change
// ends the loop, and what stays untouched then.
const int kPurgeLoop = plantsim::loop_of_valve(6);

// The same changes by hand: each applied after its step index of steps.
void reference(Plant& p, Controller& c, long n, const std::vector<Change>& changes) {
  // Index k means k steps are already done, so a change with step 0 acts before the first step.
  // The controller updates after the plant step, so it sees the readings that step produced.
  for (long k = 0; k < n; ++k) {
    for (const Change& ch : changes) {
      // The whole list is scanned at every step, so it need not be sorted by step; list order
      // matters only between changes of the same step.
      if (ch.step != k) continue;
      if (ch.kind == ChangeKind::fault) p.set_disturbance(ch.item, ch.value == 1.0);
      if (ch.kind == ChangeKind::setpoint) c.set_setpoint(ch.item, ch.value);
      if (ch.kind == ChangeKind::valve) {
        // The loop goes to manual before the valve is set, the same order the test below expects
        // in the log, where the loop_mode entry precedes the valve entry.
        c.set_manual(plantsim::loop_of_valve(ch.item), true);
        p.set_mv(ch.item, ch.value);
      }
      if (ch.kind == ChangeKind::loop_mode) c.set_manual(ch.item, ch.value == 1.0);
    }
    p.step(1);
    c.update(p);
  }
}

// The list is deliberately out of step order (0, 300, 120, 600, 599), so a loop that only looked
// at the front entry would apply some changes late. The last two are one step apart, and loop_mode
// at 600 returns to automatic the loop that the valve change at 300 put in manual.
std::vector<Change> some_changes() {
  return {{0, ChangeKind::fault, 1, 1.0, "t"},
          {300, ChangeKind::valve, 6, 45.0, "t"},
          {120, ChangeKind::setpoint, plantsim::setpoint_number("production"), 21.0, "t"},
          {600, ChangeKind::loop_mode, kPurgeLoop, 0.0, "t"},
          {599, ChangeKind::fault, 1, 0.0, "t"}};
}

TEST(Advance, ChangesActAtTheirStepIndexAndPiecesDoNotMatter) {
  const long n = 900;
  Plant ref;
  Controller rc;
  rc.start(ref);
  reference(ref, rc, n, some_changes());

  // One call, and pieces that end on, before and after change steps.
  for (const std::vector<long>& pieces :
       {std::vector<long>{n}, {1, 119, 1, 179, 300, 300}, {0, 299, 2, 298, 301}}) {
    Plant p;
    Controller c;
    c.start(p);
    std::vector<Change> pending = some_changes();
    std::vector<LogEntry> log;
    long done = 0;
    for (long piece : pieces) {
      // Passing done keeps the step indices absolute. In the second split the pieces end at 0,
      // 299, 301, 599 and 900, so the change at 599 is still pending when the fourth piece ends
      // and acts first in the fifth.
      const StepReport r = advance(p, &c, piece, &pending, &log, done);
      EXPECT_EQ(r.steps, piece);
      EXPECT_FALSE(r.tripped);
      done += r.steps;
    }
    expect_same_plant(p, ref);
    EXPECT_TRUE(pending.empty());
    // The valve change also put the purge loop in manual: one entry more.
    ASSERT_EQ(log.size(), 6u);
    // In step order the entries are fault 0, setpoint 120, loop_mode 300, valve 300, fault 599 and
    // loop_mode 600, which gives the indices checked here.
    EXPECT_EQ(log[0].step, 0);
    EXPECT_EQ(log[2].kind, ChangeKind::loop_mode);
    EXPECT_EQ(log[2].step, 300);
    EXPECT_EQ(log[3].kind, ChangeKind::valve);
    EXPECT_DOUBLE_EQ(log[3].new_value, 45.0);
    EXPECT_EQ(log[5].kind, ChangeKind::loop_mode);
    // The old value is 1.0 because the valve change at step 300 had left this loop in manual.
    EXPECT_DOUBLE_EQ(log[5].old_value, 1.0);
    EXPECT_EQ(log[0].time_h, 0.0);
    // Equal times are allowed, since the two entries of step 300 share one.
    for (size_t i = 1; i < log.size(); ++i) EXPECT_LE(log[i - 1].time_h, log[i].time_h);
  }
}

TEST(Advance, ChangesDueAfterTheLastStepWait) {
  Plant p;
  std::vector<Change> pending{{10, ChangeKind::fault, 3, 1.0, "t"}};
  // Ten steps cover the indices 0 to 9, so a change at index 10 stays pending.
  advance(p, nullptr, 10, &pending);
  EXPECT_FALSE(p.disturbance(3));  // due before step 11
  ASSERT_EQ(pending.size(), 1u);
  // The final 10 is the number of steps already done; counted from 0, this call would cover index
  // 0 only and leave the change waiting.
  advance(p, nullptr, 1, &pending, nullptr, 10);
  EXPECT_TRUE(p.disturbance(3));
  EXPECT_TRUE(pending.empty());
}

TEST(Advance, StopsAfterTheStepThatTripsAndThenTakesNone) {
  using session_test::kCoolantTripStep;
  Plant p;
  std::vector<Change> pending{{0, ChangeKind::valve, session_test::kCoolantValve, 0.0, "t"},
                              {kCoolantTripStep + 5, ChangeKind::fault, 1, 1.0, "t"}};
  // A piece that ends exactly on the tripping step reports the trip too.
  StepReport r = advance(p, nullptr, kCoolantTripStep - 1, &pending);
  EXPECT_FALSE(r.tripped);
  r = advance(p, nullptr, 1, &pending, nullptr, kCoolantTripStep - 1);
  EXPECT_EQ(r.steps, 1);
  EXPECT_TRUE(r.tripped && r.tripped_now);
  const Plant at_trip = p;
  // The second change, at step 200, falls inside these 1000 steps, so it would be applied if the
  // loop went on after the trip.
  r = advance(p, nullptr, 1000, &pending, nullptr, kCoolantTripStep);
  EXPECT_EQ(r.steps, 0);
  EXPECT_TRUE(r.tripped);
  // tripped describes the plant's condition, while tripped_now is set only by the call in which
  // the trip happened.
  EXPECT_FALSE(r.tripped_now);
  expect_same_plant(p, at_trip);
  EXPECT_EQ(pending.size(), 1u);  // nothing applied after the trip

  Plant q;
  std::vector<Change> again{{0, ChangeKind::valve, session_test::kCoolantValve, 0.0, "t"}};
  // A fresh plant with one long call must stop at the same step 195 as the run in pieces.
  r = advance(q, nullptr, 100000, &again);
  EXPECT_EQ(r.steps, kCoolantTripStep);
  EXPECT_TRUE(r.tripped_now);
}

TEST(Advance, ABadChangeThrowsBeforeItsStep) {
  struct Case {
    Change change;
    bool closed_loop;
  };
  // Each row is refused for its own reason, such as a number outside the range, a fault value that
  // is neither 0 nor 1, or a controller change without a controller. NaN has its own row because
  // every ordered comparison with it is false.
  const Case cases[] = {
      {{5, ChangeKind::fault, 21, 1.0, "t"}, true},
      {{5, ChangeKind::fault, 2, 0.5, "t"}, true},
      {{5, ChangeKind::setpoint, 1, 1.0, "t"}, false},  // no controller open loop
      {{5, ChangeKind::setpoint, 99, 1.0, "t"}, true},
      {{5, ChangeKind::valve, 0, 10.0, "t"}, false},
      {{5, ChangeKind::valve, 3, 100.5, "t"}, true},
      {{5, ChangeKind::valve, 3, std::nan(""), "t"}, true},
      {{5, ChangeKind::loop_mode, 1, 1.0, "t"}, false},
      {{5, ChangeKind::loop_mode, 13, 1.0, "t"}, true},
      {{5, ChangeKind(9), 1, 1.0, "t"}, true},
  };
  for (const Case& k : cases) {
    Plant p;
    Controller c;
    c.start(p);
    Controller* cp = k.closed_loop ? &c : nullptr;
    // A valid fault change shares step 5 with the bad one and comes first in the list. It must not
    // act either, so all changes due at a step have to be checked before the first is applied.
    std::vector<Change> pending{{5, ChangeKind::fault, 1, 1.0, "t"}, k.change};
    std::vector<LogEntry> log;
    EXPECT_ANY_THROW(advance(p, cp, 10, &pending, &log)) << int(k.change.kind) << " " << k.change.item;
    // The error appears when the run reaches step 5, not on entry, so the plant keeps the time of
    // five completed steps.
    Plant five;
    five.step(5);
    EXPECT_EQ(p.time(), five.time()) << "the steps before the bad one stand";
    EXPECT_FALSE(p.disturbance(1)) << "nothing of the bad change's step";
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(pending.size(), 2u);
  }
  Plant p;
  EXPECT_THROW(advance(p, nullptr, -1), std::invalid_argument);
}

// Intensities far past their bounds (the store set directly, as no public
// call allows): a reading turns non-finite, and the loop stops there as a
// failure instead of handing it to the controller (which refuses it) or
// stepping on with readings that cross no limit.
TEST(Advance, ANonFiniteReadingStopsTheLoopAsFailedAndThenItTakesNone) {
  struct Case {
    int flag;
    double intensity;
    bool closed_loop;
  };
  for (const Case& t : {Case{1, 1e308, true}, Case{17, 1e100, true}, Case{18, 1e100, false},
                        Case{13, 1e300, true}, Case{13, 1e300, false}}) {
    SCOPED_TRACE("flag " + std::to_string(t.flag) + (t.closed_loop ? " closed" : " open") + " loop");
    Plant p;
    // The intensity has an effect only through its flag, so both are set before the controller
    // starts and the run begins.
    plantsim::entry_point(p).store.options.intensity[t.flag] = t.intensity;
    p.set_disturbance(t.flag, true);
    Controller c;
    c.start(p);
    Controller* ctl = t.closed_loop ? &c : nullptr;
    // Step 1e9 lies far beyond the 172800 steps asked for, so this change must still be pending
    // after the failure.
    std::vector<Change> pending = {{long(1e9), ChangeKind::fault, 1, 1.0, "t"}};
    const long n = 48 * 3600;
    StepReport r;
    ASSERT_NO_THROW(r = advance(p, ctl, n, &pending));
    ASSERT_TRUE(r.failed && r.failed_now);
    EXPECT_LT(r.steps, n);
    EXPECT_EQ(r.failed_meas, plantsim::nonfinite_reading(p));
    // Checked with ASSERT because the number is used as an index on the next line.
    ASSERT_GE(r.failed_meas, 1);
    EXPECT_FALSE(std::isfinite(p.meas()[r.failed_meas]));
    // The report names the lowest-numbered non-finite reading, so all readings before it must be
    // finite.
    for (int k = 1; k < r.failed_meas; ++k) EXPECT_TRUE(std::isfinite(p.meas()[k])) << "meas " << k;
    EXPECT_EQ(pending.size(), 1u);

    // Held there: no step, the same report, nothing thrown.
    const double t_failed = p.time();
    StepReport again;
    ASSERT_NO_THROW(again = advance(p, ctl, 10, &pending, nullptr, r.steps));
    EXPECT_EQ(again.steps, 0);
    EXPECT_TRUE(again.failed && !again.failed_now);
    EXPECT_EQ(again.failed_meas, r.failed_meas);
    EXPECT_EQ(p.time(), t_failed);
  }
}

// A reading that is not finite is found wherever it is, the first and the
// last of the 41 included: the loop then takes no step and names it.
TEST(Advance, EveryReadingIsWatchedFromTheFirstToTheLast) {
  for (const int k : {1, 22, plantsim::kMeasCount}) {
    for (const double bad : {std::nan(""), HUGE_VAL}) {
      SCOPED_TRACE("meas " + std::to_string(k));
      Plant p;
      p.step(3);
      // The value is planted between calls, so the loop has to look at the readings before its
      // first step; failed_now stays false because the failure was there before the call.
      plantsim::entry_point(p).store.meas[k] = bad;
      EXPECT_EQ(plantsim::nonfinite_reading(p), k);
      const double t = p.time();
      const StepReport r = advance(p, nullptr, 5);
      EXPECT_EQ(r.steps, 0);
      EXPECT_TRUE(r.failed && !r.failed_now);
      EXPECT_EQ(r.failed_meas, k);
      EXPECT_EQ(p.time(), t);
    }
  }
}

// Runs stepped together: closed and open loop, changes, a trip, a failed
// reading, other lengths, seeds and options, in two calls; each run's plant,
// controller, log, pending changes and reports as advance on it alone.
struct TestRun {
  Plant plant;
  Controller controller;
  // Decides whether the controller is handed to the loop; it is started in either case, so its
  // packed values can be compared for open-loop runs too.
  bool closed_loop = false;
  std::vector<Change> pending;
  std::vector<LogEntry> log;
};

std::vector<TestRun> test_runs() {
  std::vector<TestRun> runs(6);
  runs[0].closed_loop = true, runs[0].pending = some_changes();
  runs[1].pending = {{0, ChangeKind::valve, session_test::kCoolantValve, 0.0, "t"}};  // trips
  runs[2].closed_loop = true;
  runs[3].plant.set_seed(99);
  plantsim::PlantOptions o;
  o.streams = plantsim::RandomStreams::split;
  runs[3].plant.set_options(o);
  runs[3].pending = {{50, ChangeKind::fault, 6, 1.0, "t"}};
  runs[4].closed_loop = true;  // a reading turns non-finite
  plantsim::entry_point(runs[4].plant).store.options.intensity[1] = 1e308;
  runs[4].plant.set_disturbance(1, true);
  runs[5].plant.set_seed(4242);
  runs[5].pending = {{0, ChangeKind::fault, 8, 1.0, "t"}, {300, ChangeKind::valve, 6, 45.0, "t"}};
  // Controllers start last, after seeds, options and flags are set, so each starts from its plant
  // as the run will use it.
  for (TestRun& r : runs) r.controller.start(r.plant);
  return runs;
}

void expect_same_run(const TestRun& a, const TestRun& b, const StepReport& ra, const StepReport& rb) {
  expect_same_plant(a.plant, b.plant);
  // Parameters and state are packed into flat arrays so that the whole controller can be compared
  // bit for bit.
  std::vector<double> ca(plantsim::kControllerPackedCount), cb(ca.size());
  plantsim::pack_controller(a.controller.params(), a.controller.state(), ca.data());
  plantsim::pack_controller(b.controller.params(), b.controller.state(), cb.data());
  for (std::size_t k = 0; k < ca.size(); ++k) ASSERT_TRUE(session_test::same_bits(ca[k], cb[k])) << "controller " << k;
  ASSERT_EQ(a.log.size(), b.log.size());
  for (std::size_t k = 0; k < a.log.size(); ++k) {
    EXPECT_EQ(a.log[k].step, b.log[k].step);
    EXPECT_EQ(int(a.log[k].kind), int(b.log[k].kind));
    EXPECT_TRUE(session_test::same_bits(a.log[k].old_value, b.log[k].old_value));
    EXPECT_TRUE(session_test::same_bits(a.log[k].time_h, b.log[k].time_h));
  }
  EXPECT_EQ(a.pending.size(), b.pending.size());
  EXPECT_EQ(ra.steps, rb.steps);
  EXPECT_EQ(ra.tripped, rb.tripped);
  EXPECT_EQ(ra.tripped_now, rb.tripped_now);
  EXPECT_EQ(ra.failed, rb.failed);
  EXPECT_EQ(ra.failed_now, rb.failed_now);
  EXPECT_EQ(ra.failed_meas, rb.failed_meas);
}

TEST(AdvanceTogether, EachRunEndsAsAdvanceAloneLeavesIt) {
  // One length per run of test_runs, in the same order. Run 1 trips at 195 of its 400 steps and
  // run 4 fails before its 172800, so runs drop out at different times while others go on.
  const long lengths[] = {2000, 400, 1500, 2000, 48 * 3600, 900};
  for (const plantsim::BatchCode code : {plantsim::BatchCode::portable, plantsim::BatchCode::wide}) {
    SCOPED_TRACE(code == plantsim::BatchCode::wide ? "wide" : "portable");
    std::vector<TestRun> alone = test_runs(), together = test_runs();
    std::vector<std::int64_t> done(alone.size(), 0);
    // The second call starts with run 1 tripped and run 4 failed, which must take no steps while
    // the rest continue from their done counts.
    for (int call = 0; call < 2; ++call) {
      std::vector<plantsim::Run> runs;
      std::vector<StepReport> expected;
      for (std::size_t i = 0; i < alone.size(); ++i) {
        TestRun& a = alone[i];
        expected.push_back(advance(a.plant, a.closed_loop ? &a.controller : nullptr, lengths[i],
                                   &a.pending, &a.log, done[i]));
        TestRun& t = together[i];
        // The run holds pointers into together, so that vector must not be resized while runs is
        // in use.
        runs.push_back({&t.plant, t.closed_loop ? &t.controller : nullptr, &t.pending, &t.log, done[i], lengths[i]});
      }
      const std::vector<StepReport> got = plantsim::advance_together(runs, plantsim::PlantBatch(code));
      ASSERT_EQ(got.size(), alone.size());
      for (std::size_t i = 0; i < alone.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i) + ", call " + std::to_string(call));
        expect_same_run(together[i], alone[i], got[i], expected[i]);
        // Adds the steps really taken, not the length asked for: run 1 adds 195, then 0.
        done[i] += got[i].steps;
      }
      // Confirms that the trip and the failure really occurred, since agreement alone would also
      // hold if neither did. The _now flags are set only in the first call.
      if (call == 0) {
        EXPECT_TRUE(got[1].tripped_now && got[1].steps == session_test::kCoolantTripStep);
        EXPECT_TRUE(got[4].failed_now && got[4].steps < lengths[4]);
        EXPECT_EQ(got[2].steps, 1500);
      }
    }
  }
}

TEST(AdvanceTogether, BadRunsThrowBeforeAnythingChanges) {
  Plant a, b;
  Controller c;
  c.start(a);
  std::vector<Change> pending = some_changes();
  // Run 0 is valid in every case and run 1 holds the fault or the sharing, so stepping run 0
  // before checking the whole list would move a's time off zero.
  const std::vector<std::pair<std::vector<plantsim::Run>, const char*>> cases = {
      {{{&a, nullptr, nullptr, nullptr, 0, 10}, {nullptr, nullptr, nullptr, nullptr, 0, 10}}, "run 1: no plant"},
      {{{&a, nullptr, nullptr, nullptr, 0, 10}, {&b, nullptr, nullptr, nullptr, 0, -1}}, "run 1: step count -1"},
      {{{&a, nullptr, nullptr, nullptr, 0, 10}, {&a, nullptr, nullptr, nullptr, 0, 10}}, "run 1: its plant is run 0's"},
      {{{&a, &c, nullptr, nullptr, 0, 10}, {&b, &c, nullptr, nullptr, 0, 10}}, "run 1: its controller is run 0's"},
      {{{&a, nullptr, &pending, nullptr, 0, 10}, {&b, nullptr, &pending, nullptr, 0, 10}}, "run 1: its change list"},
  };
  for (const auto& k : cases) {
    try {
      plantsim::advance_together(k.first);
      ADD_FAILURE() << "no error for " << k.second;
    } catch (const std::invalid_argument& e) {
      // Looks for the text within the message, so the wording around it is free to change.
      EXPECT_NE(std::string(e.what()).find(k.second), std::string::npos) << e.what();
    }
    EXPECT_EQ(a.time(), 0.0);
    EXPECT_EQ(b.time(), 0.0);
    // The list has a change due at step 0, so it would be shorter had any run begun.
    EXPECT_EQ(pending.size(), some_changes().size());
  }
  // An empty batch is valid and gives an empty list of reports.
  EXPECT_TRUE(plantsim::advance_together({}).empty());
}

}  // namespace
