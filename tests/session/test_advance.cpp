// The one step loop: when a change acts, the order of plant step and
// controller update, the stop at a trip, and splitting invariance.
#include <cmath>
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

const int kPurgeLoop = plantsim::loop_of_valve(6);

// The same changes by hand: each applied after its step index of steps.
void reference(Plant& p, Controller& c, long n, const std::vector<Change>& changes) {
  for (long k = 0; k < n; ++k) {
    for (const Change& ch : changes) {
      if (ch.step != k) continue;
      if (ch.kind == ChangeKind::fault) p.set_disturbance(ch.item, ch.value == 1.0);
      if (ch.kind == ChangeKind::setpoint) c.set_setpoint(ch.item, ch.value);
      if (ch.kind == ChangeKind::valve) {
        c.set_manual(plantsim::loop_of_valve(ch.item), true);
        p.set_mv(ch.item, ch.value);
      }
      if (ch.kind == ChangeKind::loop_mode) c.set_manual(ch.item, ch.value == 1.0);
    }
    p.step(1);
    c.update(p);
  }
}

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
      const StepReport r = advance(p, &c, piece, &pending, &log, done);
      EXPECT_EQ(r.steps, piece);
      EXPECT_FALSE(r.tripped);
      done += r.steps;
    }
    expect_same_plant(p, ref);
    EXPECT_TRUE(pending.empty());
    // The valve change also put the purge loop in manual: one entry more.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].step, 0);
    EXPECT_EQ(log[2].kind, ChangeKind::loop_mode);
    EXPECT_EQ(log[2].step, 300);
    EXPECT_EQ(log[3].kind, ChangeKind::valve);
    EXPECT_DOUBLE_EQ(log[3].new_value, 45.0);
    EXPECT_EQ(log[5].kind, ChangeKind::loop_mode);
    EXPECT_DOUBLE_EQ(log[5].old_value, 1.0);
    EXPECT_EQ(log[0].time_h, 0.0);
    for (size_t i = 1; i < log.size(); ++i) EXPECT_LE(log[i - 1].time_h, log[i].time_h);
  }
}

TEST(Advance, ChangesDueAfterTheLastStepWait) {
  Plant p;
  std::vector<Change> pending{{10, ChangeKind::fault, 3, 1.0, "t"}};
  advance(p, nullptr, 10, &pending);
  EXPECT_FALSE(p.disturbance(3));  // due before step 11
  ASSERT_EQ(pending.size(), 1u);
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
  r = advance(p, nullptr, 1000, &pending, nullptr, kCoolantTripStep);
  EXPECT_EQ(r.steps, 0);
  EXPECT_TRUE(r.tripped);
  EXPECT_FALSE(r.tripped_now);
  expect_same_plant(p, at_trip);
  EXPECT_EQ(pending.size(), 1u);  // nothing applied after the trip

  Plant q;
  std::vector<Change> again{{0, ChangeKind::valve, session_test::kCoolantValve, 0.0, "t"}};
  r = advance(q, nullptr, 100000, &again);
  EXPECT_EQ(r.steps, kCoolantTripStep);
  EXPECT_TRUE(r.tripped_now);
}

TEST(Advance, ABadChangeThrowsBeforeItsStep) {
  struct Case {
    Change change;
    bool closed_loop;
  };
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
    std::vector<Change> pending{{5, ChangeKind::fault, 1, 1.0, "t"}, k.change};
    std::vector<LogEntry> log;
    EXPECT_ANY_THROW(advance(p, cp, 10, &pending, &log)) << int(k.change.kind) << " " << k.change.item;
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
    plantsim::entry_point(p).store.options.intensity[t.flag] = t.intensity;
    p.set_disturbance(t.flag, true);
    Controller c;
    c.start(p);
    Controller* ctl = t.closed_loop ? &c : nullptr;
    std::vector<Change> pending = {{long(1e9), ChangeKind::fault, 1, 1.0, "t"}};
    const long n = 48 * 3600;
    StepReport r;
    ASSERT_NO_THROW(r = advance(p, ctl, n, &pending));
    ASSERT_TRUE(r.failed && r.failed_now);
    EXPECT_LT(r.steps, n);
    EXPECT_EQ(r.failed_meas, plantsim::nonfinite_reading(p));
    ASSERT_GE(r.failed_meas, 1);
    EXPECT_FALSE(std::isfinite(p.meas()[r.failed_meas]));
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

}  // namespace
