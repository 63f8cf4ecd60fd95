// The live session: the trip rule, changes now and later, the log, and
// snapshots that continue bit for bit.
#include <cmath>
#include <string>
#include <vector>

#include "plantsim/session.h"
#include "session_fixtures.h"

namespace {

using plantsim::Change;
using plantsim::ChangeKind;
using plantsim::Session;
using plantsim::SessionOptions;
using plantsim::SessionSnapshot;
using plantsim::StepReport;
using session_test::expect_same_plant;
using session_test::kCoolantTripStep;
using session_test::kCoolantValve;

// Drives Session through its own calls: changes are made at once or scheduled, step moves the
// simulation forward, and the plant, step count and log show what came of it. Some sessions run
// without a controller, where setpoints and loop modes are refused. Results are compared between
// two sessions that reach the same step by different routes, or with a copy of the plant taken
// earlier. A snapshot hands the condition of one session to another, and a refused one must change
// nothing.
SessionOptions open_loop() {
  SessionOptions o;
  o.closed_loop = false;
  return o;
}

TEST(Session, ATripOnTheLastStepOfACallIsReportedAndNothingMovesUntilReset) {
  Session s(open_loop());
  s.set_valve(kCoolantValve, 0.0, "test");
  // Pieces of 65 steps: the trip falls on the last step of the third.
  StepReport r;
  for (int i = 0; i < 3; ++i) r = s.step(65);
  ASSERT_EQ(3 * 65, kCoolantTripStep);
  EXPECT_EQ(r.steps, 65);
  EXPECT_TRUE(r.tripped && r.tripped_now);
  EXPECT_TRUE(s.tripped());

  const plantsim::Plant frozen = s.plant();
  const double time = s.time();
  s.set_fault(6, true, "test");  // changes are still taken, but no step
  for (long n : {1L, 3600L, 0L}) {
    r = s.step(n);
    EXPECT_EQ(r.steps, 0);
    EXPECT_TRUE(r.tripped);
    EXPECT_FALSE(r.tripped_now);
  }
  EXPECT_EQ(s.time(), time);
  EXPECT_EQ(s.steps(), kCoolantTripStep);
  for (int k = 1; k <= plantsim::kMeasCount; ++k) EXPECT_EQ(s.plant().meas(k), frozen.meas(k)) << k;

  s.schedule({kCoolantTripStep + 5, ChangeKind::fault, 2, 1.0, "test"});  // waits for a step never taken
  s.reset();
  EXPECT_FALSE(s.tripped());
  EXPECT_EQ(s.steps(), 0);
  EXPECT_TRUE(s.log().empty());
  EXPECT_TRUE(s.pending().empty());
  EXPECT_EQ(s.step(10).steps, 10);
}

TEST(Session, ValveChangesTakeTheLoopToManualClosedLoopAndHoldOpenLoop) {
  Session closed;
  const int loop = plantsim::loop_of_valve(kCoolantValve);
  ASSERT_NE(loop, 0);
  closed.set_valve(kCoolantValve, 39.5, "console");
  EXPECT_TRUE(closed.controller()->is_manual(loop));
  EXPECT_FALSE(closed.step(600).tripped);
  // Exact equality can be asked for because the loop in manual does not write the valve.
  EXPECT_EQ(closed.plant().mv(kCoolantValve), 39.5);
  // One set_valve call makes two entries, first the loop going to manual, then the valve.
  ASSERT_EQ(closed.log().size(), 2u);
  EXPECT_EQ(closed.log()[0].kind, ChangeKind::loop_mode);
  EXPECT_EQ(closed.log()[0].item, loop);
  EXPECT_EQ(closed.log()[0].source, "console");
  EXPECT_EQ(closed.log()[1].kind, ChangeKind::valve);

  closed.set_loop_mode(loop, false, "console");
  EXPECT_FALSE(closed.step(600).tripped);
  EXPECT_NE(closed.plant().mv(kCoolantValve), 39.5);  // the loop moves it again

  Session open(open_loop());
  open.set_valve(5, 12.5, "python");
  open.step(100);
  EXPECT_EQ(open.plant().mv(5), 12.5);
  // Without a controller there is no loop to put in manual, so the valve change stands alone in
  // the log.
  EXPECT_EQ(open.log().size(), 1u);
  EXPECT_THROW(open.set_setpoint(1, 1.0, "python"), std::invalid_argument);
  EXPECT_THROW(open.set_loop_mode(1, true, "python"), std::invalid_argument);
  EXPECT_THROW(open.set_valve(13, 1.0, "python"), std::out_of_range);
  // The three refused calls above left no entry.
  EXPECT_EQ(open.log().size(), 1u);
}

TEST(Session, ChangesThatChangeNothingAreNotLogged) {
  Session s;
  s.set_fault(3, false, "t");
  // The setpoint is read back from the controller, so the new value equals the present one without
  // any rounding.
  s.set_setpoint(1, s.controller()->setpoint(1), "t");
  s.set_loop_mode(2, false, "t");
  EXPECT_TRUE(s.log().empty());
}

TEST(Session, ScheduledChangesEqualChangesMadeAtTheirStep) {
  Session now;
  now.step(100);
  now.set_fault(4, true, "a");
  now.step(50);
  now.set_valve(kCoolantValve, 35.0, "b");
  now.step(250);

  Session later;
  later.schedule({150, ChangeKind::valve, kCoolantValve, 35.0, "b"});
  later.schedule({100, ChangeKind::fault, 4, 1.0, "a"});
  EXPECT_THROW(later.schedule({1, ChangeKind::fault, 21, 1.0, "a"}), std::out_of_range);
  later.step(400);
  expect_same_plant(later.plant(), now.plant());
  ASSERT_EQ(later.log().size(), now.log().size());
  for (size_t i = 0; i < now.log().size(); ++i) {
    EXPECT_EQ(later.log()[i].step, now.log()[i].step);
    EXPECT_EQ(later.log()[i].time_h, now.log()[i].time_h);
  }
  EXPECT_THROW(later.schedule({399, ChangeKind::fault, 1, 1.0, "a"}), std::invalid_argument);
  // At the session's own step: the same as a change made now.
  later.schedule({400, ChangeKind::fault, 4, 0.0, "c"});
  now.set_fault(4, false, "c");
  later.step(30);
  now.step(30);
  expect_same_plant(later.plant(), now.plant());
  ASSERT_EQ(later.log().size(), now.log().size());
  EXPECT_EQ(later.log().back().step, 400);
}

// Plant options set on a live session act at once and are the options
// the next reset starts from: that session is then a new one made with them.
TEST(Session, PlantOptionsSetLiveAreKeptForTheNextReset) {
  plantsim::PlantOptions o;
  o.intensity[8] = 0.5;
  o.meas_noise_scale = 2.0;
  SessionOptions with = open_loop();
  with.plant = o;
  Session fresh(with);
  Session s(open_loop());
  s.step(50);
  s.set_plant_options(o);
  s.reset();
  EXPECT_EQ(s.options().plant.intensity[8], 0.5);
  s.set_fault(8, true, "t");
  fresh.set_fault(8, true, "t");
  s.step(300);
  fresh.step(300);
  expect_same_plant(s.plant(), fresh.plant());
}

TEST(Session, ASnapshotCarriesPlantControllerPendingAndLog) {
  SessionOptions o;
  o.seed = 4242;
  Session a(o);
  a.set_fault(1, true, "console");
  // Due at 900, this change is still pending in the snapshot taken at step 500, and it acts during
  // the 1000 steps run after the restore.
  a.schedule({900, ChangeKind::setpoint, 4, 2800.0, "scenario"});  // reactor pressure, kPa g
  a.step(500);
  a.set_valve(3, 20.0, "client 127.0.0.1");
  const SessionSnapshot snap = a.snapshot();

  // This session starts without a controller, so the restore has to replace its options and bring
  // the controller along.
  Session b(open_loop());
  b.restore(snap);
  EXPECT_EQ(b.steps(), a.steps());
  ASSERT_EQ(b.log().size(), a.log().size());
  for (size_t i = 0; i < a.log().size(); ++i) {
    EXPECT_EQ(b.log()[i].source, a.log()[i].source);
    EXPECT_EQ(b.log()[i].kind, a.log()[i].kind);
    EXPECT_EQ(b.log()[i].new_value, a.log()[i].new_value);
  }
  a.step(1000);
  b.step(1000);
  expect_same_plant(b.plant(), a.plant());
  EXPECT_EQ(b.log().size(), a.log().size());
  EXPECT_TRUE(b.pending().empty());
  EXPECT_EQ(b.options().seed, o.seed);
  b.reset();
  EXPECT_EQ(b.plant().seed(), 4242.0);  // the restored options start it again
}

TEST(Session, ABadSnapshotLeavesTheSessionAsItWas) {
  Session a;
  a.set_fault(2, true, "t");
  a.step(10);
  const SessionSnapshot good = a.snapshot();
  auto bad = [&](auto spoil) {
    SessionSnapshot s = good;
    spoil(s);
    return s;
  };
  const SessionSnapshot cases[] = {
      bad([](SessionSnapshot& s) { s.log[0].kind = ChangeKind(7); }),
      bad([](SessionSnapshot& s) { s.log[0].item = 21; }),
      bad([](SessionSnapshot& s) { s.log[0].step = 11; }),
      bad([](SessionSnapshot& s) { s.pending.push_back({3, ChangeKind::fault, 1, 1.0, ""}); }),
      bad([](SessionSnapshot& s) { s.control.loop[0].manual = 2; }),
      bad([](SessionSnapshot& s) { s.plant.state[3] = std::nan(""); }),
      bad([](SessionSnapshot& s) { s.steps = -1; }),
      bad([](SessionSnapshot& s) { s.options.seed = 0; }),
      bad([](SessionSnapshot& s) { s.log_dropped = -1; }),
      // Trip fields that disagree: tripped without a first limit, and the reverse.
      bad([](SessionSnapshot& s) { s.plant.trip.tripped = true; }),
      bad([](SessionSnapshot& s) { s.plant.trip.first_limits = 2; }),
      bad([](SessionSnapshot& s) { s.plant.trip.first_time = 0.5; }),
      // Snapshots the session cannot take a step from.
      bad([](SessionSnapshot& s) { s.plant.time_h = 1e308; }),
      bad([](SessionSnapshot& s) { s.control.start_time_h = s.plant.time_h + 10; }),
  };
  Session b;
  b.set_fault(5, true, "b");
  b.step(3);
  const plantsim::Plant before = b.plant();
  for (const SessionSnapshot& s : cases) {
    EXPECT_ANY_THROW(b.restore(s));
    expect_same_plant(b.plant(), before);
    EXPECT_EQ(b.steps(), 3);
    ASSERT_EQ(b.log().size(), 1u);
    EXPECT_EQ(b.log()[0].source, "b");
  }
}

// The snapshot as a JSON document (the console's file): what reads back
// continues bit for bit, noise generator and controller included, and
// writes the same document again.
TEST(Session, ASnapshotDocumentContinuesBitForBit) {
  SessionOptions o;
  o.seed = 77;
  o.plant.streams = plantsim::RandomStreams::split;
  o.plant.noise_seed = 5;
  o.plant.intensity[8] = 0.5;
  Session a(o);
  a.set_fault(8, true, "console");
  a.schedule({2000, ChangeKind::setpoint, 4, 2800.0, "scenario"});
  a.step(700);
  a.set_valve(3, 20.0, "script");
  a.step(1);
  const std::string text = plantsim::snapshot_json(a.snapshot());

  Session b(open_loop());
  b.restore(plantsim::snapshot_from_json(text));
  EXPECT_EQ(plantsim::snapshot_json(b.snapshot()), text);
  ASSERT_EQ(b.pending().size(), 1u);
  a.step(2500);
  b.step(2500);
  expect_same_plant(b.plant(), a.plant());
  EXPECT_EQ(plantsim::snapshot_json(b.snapshot()), plantsim::snapshot_json(a.snapshot()));
}

TEST(Session, ABadSnapshotDocumentIsRefusedNamingTheMember) {
  Session a;
  a.set_fault(2, true, "t");
  a.step(10);
  const std::string good = plantsim::snapshot_json(a.snapshot());
  auto edit = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  const std::pair<std::string, std::string> cases[] = {
      {"", "not a JSON document"},
      {good.substr(0, good.size() / 2), "not a JSON document"},
      {edit("\"time_h\": ", "\"time_h\": 1e999, \"was\": "), "not a JSON document"},
      {"[1, 2]", "the document is not a session snapshot"},
      {edit("plant-session-snapshot", "plant-console-snapshot"), "is not a session snapshot"},
      {edit("\"version\": 1", "\"version\": 2"), "version is not 1"},
      {edit("\"steps\": 10,", ""), "steps is missing"},
      {edit("\"tripped\": false", "\"tripped\": 0"), "plant.trip.tripped must be true or false"},
      {edit("\"state\": [", "\"state\": [1, "), "plant.state must be a list of 50, has 51"},
      {edit("\"time_h\": ", "\"time_h\": \"x\", \"was\": "), "plant.time_h must be a number"},
      {edit("\"kind\": \"fault\"", "\"kind\": \"valves\""), "log[1].kind 'valves' is not a change kind"},
      {edit("\"noise_seed\": ", "\"noise_seed\": -"), "options.plant.noise_seed must be a whole number from 1 to 4294967295"},
      {edit("\"streams\": \"single\"", "\"streams\": \"double\""), "streams"},
      {edit("\"sample_steps\": ", "\"sample_steps\": 0.5, \"was\": "), "params.loops[1].sample_steps must be a whole number"},
      {edit("\"manual\": 0", "\"manual\": 2"), "control.loops[1].manual must be a whole number from 0 to 1"},
      // Well formed, but not a session the plant can continue: Session::restore says so.
      {edit("\"item\": 2", "\"item\": 21"), "log entry 1"},
  };
  Session b;
  b.set_fault(5, true, "b");
  b.step(3);
  const plantsim::Plant before = b.plant();
  for (const auto& [text, says] : cases) {
    try {
      b.restore(plantsim::snapshot_from_json(text));
      ADD_FAILURE() << "took: " << says;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
    }
    expect_same_plant(b.plant(), before);
    EXPECT_EQ(b.steps(), 3);
    ASSERT_EQ(b.log().size(), 1u);
  }
}

// Valve 3 moved n times between two commands, each move an entry of the log.
void move_valve(Session& s, long n) {
  for (long i = 0; i < n; ++i) s.set_valve(3, i % 2 ? 20.0 : 30.0, "v" + std::to_string(i));
}

// The log keeps its last kLogKept entries and counts the others; a
// snapshot carries both, and a reset empties both.
TEST(Session, TheLogKeepsItsLastEntriesAndCountsTheDropped) {
  constexpr long kKept = long(plantsim::kLogKept);
  Session s(open_loop());
  move_valve(s, kKept);
  EXPECT_EQ(s.log().size(), plantsim::kLogKept);
  EXPECT_EQ(s.log_dropped(), 0);
  move_valve(s, 25);
  s.step(3);
  ASSERT_EQ(s.log().size(), plantsim::kLogKept);
  EXPECT_EQ(s.log_dropped(), 25);
  EXPECT_EQ(s.log_count(), kKept + 25);
  EXPECT_EQ(s.log().front().source, "v25");  // the 26th of the first kKept moves
  EXPECT_EQ(s.log().back().source, "v24");   // the last move

  Session b(open_loop());
  b.restore(s.snapshot());
  EXPECT_EQ(b.log().size(), plantsim::kLogKept);
  EXPECT_EQ(b.log_dropped(), 25);
  EXPECT_EQ(b.log().front().source, "v25");
  Session from_text(open_loop());  // the count travels in the document as well
  from_text.restore(plantsim::snapshot_from_json(plantsim::snapshot_json(s.snapshot())));
  EXPECT_EQ(from_text.log_dropped(), 25);
  EXPECT_EQ(from_text.log_count(), kKept + 25);
  // A snapshot whose log is longer than kept (made by hand) keeps its end.
  SessionSnapshot longer = s.snapshot();
  longer.log.insert(longer.log.begin(), longer.log.begin(), longer.log.begin() + 7);
  b.restore(longer);
  EXPECT_EQ(b.log().size(), plantsim::kLogKept);
  EXPECT_EQ(b.log_dropped(), 25 + 7);
  EXPECT_EQ(b.log().front().source, "v25");
  b.reset();
  EXPECT_TRUE(b.log().empty());
  EXPECT_EQ(b.log_dropped(), 0);
}

// A call never drops an entry of its own: one that makes more than
// kLogKept keeps them all, until the next call; a host that takes the new
// entries after every call (a record's events file) sees every one.
TEST(Session, EveryEntryOfTheLastCallStaysUntilTheNext) {
  const long many = long(plantsim::kLogKept) + 40;
  Session s(open_loop());
  move_valve(s, 5);
  for (long i = 0; i < many; ++i) s.schedule({10, ChangeKind::valve, 3, i % 2 ? 30.0 : 20.0, "at 10"});  // the first a move from 30
  std::int64_t seen = s.log_count();
  EXPECT_EQ(s.step(20).steps, 20);
  const std::int64_t fresh = s.log_count() - seen;
  EXPECT_EQ(fresh, many);
  ASSERT_GE(std::int64_t(s.log().size()), fresh);
  EXPECT_EQ(s.log()[s.log().size() - std::size_t(fresh)].step, 10);
  s.set_fault(1, true, "next");
  EXPECT_EQ(s.log().size(), plantsim::kLogKept);
  EXPECT_EQ(s.log_count(), 5 + many + 1);
  EXPECT_EQ(s.log().back().source, "next");
}

TEST(Session, CheckRefusesWhatTheChangeWouldAndChangesNothing) {
  Session s;
  const Change bad[] = {{0, ChangeKind::valve, 13, 50.0, ""},
                        {0, ChangeKind::valve, 3, 100.5, ""},
                        {0, ChangeKind::setpoint, 6, plantsim::setpoint_name(6).hi * 2, ""},
                        {0, ChangeKind::loop_mode, 1, 0.5, ""},
                        {0, ChangeKind::fault, 21, 1.0, ""}};
  for (const Change& c : bad) EXPECT_ANY_THROW(s.check(c)) << plantsim::change_kind_name(c.kind) << " " << c.item;
  s.check({0, ChangeKind::setpoint, 6, plantsim::setpoint_name(6).hi, ""});
  Session open(open_loop());
  EXPECT_THROW(open.check({0, ChangeKind::setpoint, 6, 20.0, ""}), std::invalid_argument);
  EXPECT_TRUE(s.log().empty());
}

}  // namespace
