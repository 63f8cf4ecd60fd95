// The run loop against a plant and controller driven by hand, event timing
// in whole steps, trips as results, and the command's CSV and summary
// against the library's own rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "plantsim/control.h"
#include "plantsim/dataset.h"
#include "plantsim/plant.h"
#include "plantsim/run.h"
#include "run_fixtures.h"

namespace plantsim {
namespace {

using testing::MemorySink;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(StepIndex, WholeSecondsWithoutDrift) {
  EXPECT_EQ(step_index(0), 0);
  EXPECT_EQ(step_index(1), 3600);
  EXPECT_EQ(step_index(0.1), 360);          // 0.1 * 3600 is not exactly 360 in doubles
  EXPECT_EQ(step_index(8.0 / 3.0), 9600);
  EXPECT_EQ(step_index(1.0 / 7200.0), 1);   // 0.5 s: the first whole step at or after it
  EXPECT_EQ(step_index(0.0001), 1);         // 0.36 s: the first step at or after it
  EXPECT_THROW(step_index(-1e-9), std::invalid_argument);
  EXPECT_THROW(step_index(NAN), std::invalid_argument);
}

// The same closed-loop run made step by step through Plant and Controller.
TEST(RunLoop, ClosedLoopEqualsHandDrivenPlantAndController) {
  Scenario s;
  s.hours = 0.5;
  s.sample_s = 30;
  s.seed = 4242;
  s.faults = {{6, 0.1, 0.3}, {1, 0.2, std::nullopt}};
  s.record.add(Group::state);
  MemorySink sink;
  const RunResult r = run_scenario(s, &sink);
  ASSERT_FALSE(r.tripped);
  ASSERT_EQ(long(sink.rows.size()), planned_rows(s));

  Plant p;
  p.start();
  p.set_seed(4242);
  Controller c;
  c.start(p);
  size_t row = 0;
  auto compare = [&] {
    const std::vector<double>& v = sink.rows.at(row++);
    ASSERT_TRUE(same_bits(v[0], p.time()));
    for (int k = 1; k <= kMeasCount; ++k) ASSERT_TRUE(same_bits(v[size_t(k)], p.meas()[k])) << k;
    for (int k = 1; k <= kValveCount; ++k) ASSERT_TRUE(same_bits(v[size_t(kMeasCount + k)], p.mv()[k]));
    for (int k = 1; k <= kStateCount; ++k)
      ASSERT_TRUE(same_bits(v[size_t(kMeasCount + kValveCount + k)], p.state()[k]));
  };
  // The summary's statistics are those of the recorded rows, summed in row order.
  for (int k = 1; k <= kContinuousMeas; ++k) {
    double lo = sink.rows[0][size_t(k)], hi = lo, sum = 0;
    for (const std::vector<double>& v : sink.rows) {
      lo = std::min(lo, v[size_t(k)]);
      hi = std::max(hi, v[size_t(k)]);
      sum += v[size_t(k)];
    }
    EXPECT_EQ(r.stats[size_t(k)].min, lo);
    EXPECT_EQ(r.stats[size_t(k)].max, hi);
    EXPECT_EQ(r.stats[size_t(k)].mean, sum / double(sink.rows.size()));
  }

  compare();
  for (long n = 0; n < 1800; ++n) {
    if (n == 360) p.set_disturbance(6, true);
    if (n == 720) p.set_disturbance(1, true);
    if (n == 1080) p.set_disturbance(6, false);
    p.step(1);
    c.update(p);
    if ((n + 1) % 30 == 0) compare();
  }
  EXPECT_EQ(row, sink.rows.size());
}

// Valve and loop-mode events act at their step index like faults: closed
// loop the valve's loop goes to manual first, open loop the command is held.
TEST(RunLoop, ValveAndLoopEventsEqualHandDrivenChanges) {
  const int coolant = valve_number("reactor_coolant_valve");
  const int loop = loop_of_valve(coolant);
  for (bool closed : {true, false}) {
    Scenario s;
    s.hours = 0.25;
    s.sample_s = 900;
    s.closed_loop = closed;
    s.valves = {{coolant, 38.5, 0.1}, {5, 20.0, 0.05}};
    if (closed) s.loop_modes = {{loop, false, 0.2}};
    MemorySink sink;
    const RunResult r = run_scenario(s, &sink);
    ASSERT_FALSE(r.tripped);

    Plant p;
    p.start();
    Controller c;
    c.start(p);
    for (long n = 0; n < 900; ++n) {
      if (n == 180) p.set_mv(5, 20.0);
      if (n == 360) {
        if (closed) c.set_manual(loop, true);
        p.set_mv(coolant, 38.5);
      }
      if (n == 720 && closed) c.set_manual(loop, false);
      p.step(1);
      if (closed) c.update(p);
    }
    const std::vector<double>& last = sink.rows.back();
    for (int k = 1; k <= kMeasCount; ++k) ASSERT_TRUE(same_bits(last[size_t(k)], p.meas()[k])) << k;
    for (int k = 1; k <= kValveCount; ++k)
      ASSERT_TRUE(same_bits(last[size_t(kMeasCount + k)], p.mv()[k])) << k;
    if (!closed) {
      EXPECT_EQ(p.mv(coolant), 38.5);
    }
  }
}

TEST(RunLoop, TripStopsTheRunAndIsAResult) {
  Scenario s;
  s.hours = 6;
  s.closed_loop = false;  // held valves: the base case trips after about 4 h
  MemorySink sink;
  const RunResult r = run_scenario(s, &sink);
  ASSERT_TRUE(r.tripped);
  EXPECT_EQ(r.limit, limit_number("reactor_pressure_high"));
  EXPECT_GT(r.trip_time_h, 4.0);
  EXPECT_LT(r.trip_time_h, 4.1);
  EXPECT_LT(r.steps, step_index(6));
  EXPECT_EQ(long(sink.rows.size()), 1 + r.steps / 60 + 1) << "the sampled rows and the trip row";
  EXPECT_EQ(r.trip_row, long(sink.rows.size()) - 1);
  EXPECT_EQ(r.rows, long(sink.rows.size()));
  EXPECT_EQ(sink.rows.back()[0], r.hours) << "the trip row follows the step that tripped";
  EXPECT_EQ(sink.rows.back()[1 + 6], r.trip_value) << "it holds the crossing reading (meas 7)";
  EXPECT_GT(r.trip_value, limit(r.limit).threshold);
  EXPECT_LE(sink.rows[sink.rows.size() - 2][1 + 6], limit(r.limit).threshold);
}

TEST(RunLoop, ExtraGroupsComeFromTheSameEvaluation) {
  Scenario s;
  s.hours = 0.2;
  s.record = GroupSet{};
  for (Group g : {Group::meas, Group::clean, Group::disturbances, Group::setpoints}) s.record.add(g);
  s.faults = {{8, 0.05, std::nullopt}};
  s.setpoints = {{"production", 21.0, 0.1}};
  MemorySink sink;
  run_scenario(s, &sink);
  const Layout& l = sink.layout;
  ASSERT_EQ(l.groups.size(), 4u);
  EXPECT_EQ(l.groups[1].columns[6].key, "clean_7");
  EXPECT_EQ(l.groups[1].columns[6].name, "reactor_pressure");
  EXPECT_EQ(l.groups[2].columns[12 + 7].key, "flag_8");
  EXPECT_EQ(l.groups[3].columns[size_t(setpoint_number("production") - 1)].key, "sp_production");
  const std::vector<double>& last = sink.rows.back();
  // Noise is small: the clean value lies near the noisy one.
  EXPECT_NEAR(last[size_t(l.groups[1].offset + 6)], last[7], 30.0);
  EXPECT_NE(last[size_t(l.groups[1].offset + 6)], last[7]);
  EXPECT_EQ(last[size_t(l.groups[2].offset + 12 + 7)], 1.0);
  EXPECT_EQ(sink.rows.front()[size_t(l.groups[2].offset + 12 + 7)], 0.0);
  EXPECT_EQ(last[size_t(l.groups[3].offset + setpoint_number("production") - 1)], 21.0);
}

// The label of every row is the flags of that row: no row early or late at
// an onset or an end, the lowest flag and the mask of all where faults overlap.
TEST(RunLoop, LabelsFollowTheFlagsOfTheSameRow) {
  Scenario s;
  s.hours = 0.5;
  s.sample_s = 1;  // every step, so a label a step off shows
  s.record = GroupSet{};
  s.record.add(Group::disturbances);
  s.record.add(Group::labels);
  s.faults = {{13, 0.1, 0.3}, {4, 0.2, 0.4}, {20, 0.25, std::nullopt}};
  MemorySink sink;
  run_scenario(s, &sink);
  const Layout& l = sink.layout;
  ASSERT_EQ(l.groups.size(), 2u);
  ASSERT_EQ(l.groups[1].columns.size(), 2u);
  EXPECT_EQ(l.groups[1].columns[0].key, "label");
  EXPECT_EQ(l.groups[1].columns[1].key, "label_mask");
  const size_t flags = size_t(l.groups[0].offset + kWalkCount), labels = size_t(l.groups[1].offset);
  int changes = 0;
  for (size_t i = 0; i < sink.rows.size(); ++i) {
    const std::vector<double>& v = sink.rows[i];
    double label = 0, mask = 0;
    for (int k = kFlagCount; k >= 1; --k)
      if (v[flags + size_t(k - 1)] == 1.0) {
        label = k;
        mask += std::ldexp(1.0, k - 1);
      }
    ASSERT_EQ(v[labels], label) << "row " << i;
    ASSERT_EQ(v[labels + 1], mask) << "row " << i;
    if (i && v[labels + 1] != sink.rows[i - 1][labels + 1]) ++changes;
  }
  EXPECT_EQ(changes, 5);  // three onsets and two ends, each seen once
  EXPECT_EQ(sink.rows.back()[labels], 20.0);
  EXPECT_EQ(sink.rows[size_t(step_index(0.26))][labels + 1], 4096.0 + 8.0 + 524288.0);
  EXPECT_EQ(sink.rows[size_t(step_index(0.26))][labels], 4.0);
}

// Each refusal says what is wrong and names the field as the file's key
// (a list's element by its 1-based position; the second field of a refusal
// about two after "and"), also with good changes in the lists before it.
TEST(RunLoop, BadScenariosThrowNamingTheField) {
  struct Case {
    Scenario s;
    std::string word;   // part of the message
    std::string field;  // ScenarioError::field(), and also()
  };
  const std::vector<Case> cases = [] {
    std::vector<Case> c;
    Scenario base;
    base.hours = 3;
    Scenario s = base;
    s.hours = 0;
    c.push_back({s, "hours", "hours"});
    s = base;
    s.sample_s = 0;
    c.push_back({s, "sample_s", "sample_s"});
    s = base;
    s.faults = {{21, 1, std::nullopt}};
    c.push_back({s, "fault 21", "faults[1].flag"});
    s = base;
    s.faults = {{3, 2, 1.0}};
    c.push_back({s, "end_h", "faults[1].end_h"});
    s = base;
    s.closed_loop = false;
    s.setpoints = {{"production", 20, 1}};
    c.push_back({s, "closed loop", "closed_loop and setpoints[1]"});
    s = base;
    s.setpoints = {{"no_such_setpoint", 20, 1}};
    c.push_back({s, "no_such_setpoint", "setpoints[1].key"});
    // Events at or after the last step would never act.
    s = base;
    s.faults = {{3, 3.0, std::nullopt}};
    c.push_back({s, "fault 3 onset_h at 3 h comes at or after the end", "faults[1].onset_h"});
    s = base;
    s.setpoints = {{"production", 20, 2.99999999999}};
    c.push_back({s, "setpoint production time_h at 2.99999999999 h comes at or after the end of the run (3 h)",
                 "setpoints[1].time_h"});
    s = base;
    s.valves = {{3, 50, 4}};
    c.push_back({s, "valve 3 time_h at 4 h comes at or after the end", "valves[1].time_h"});
    s = base;
    s.loop_modes = {{2, true, 3}};
    c.push_back({s, "loop 2 mode time_h at 3 h comes at or after the end", "loop_modes[1].time_h"});
    s = base;
    s.valves = {{13, 20, 1}};
    c.push_back({s, "valve 13", "valves[1].valve"});
    s = base;
    s.valves = {{3, 100.5, 1}};
    c.push_back({s, "percent", "valves[1].percent"});
    s = base;
    s.valves = {{3, 50, -1}};
    c.push_back({s, "valve time_h", "valves[1].time_h"});
    s = base;
    s.loop_modes = {{0, true, 1}};
    c.push_back({s, "loop 0", "loop_modes[1].loop"});
    s = base;
    s.closed_loop = false;
    s.loop_modes = {{1, true, 1}};
    c.push_back({s, "closed loop", "closed_loop and loop_modes[1]"});
    s = base;
    s.closed_loop = false;
    s.record.add(Group::setpoints);
    c.push_back({s, "setpoints group needs the closed loop", "closed_loop and record"});
    // The second element of each list, after a good one.
    Scenario good = base;
    good.faults = {{6, 0.5, std::nullopt}};
    good.setpoints = {{"production", 20, 0.5}};
    good.valves = {{3, 50, 0.5}};
    good.loop_modes = {{1, true, 0.5}};
    s = good;
    s.faults.push_back({2, 1, -1.0});
    c.push_back({s, "fault end_h must be a time in hours", "faults[2].end_h"});
    s = good;
    s.setpoints.push_back({"production", 5, 1});
    c.push_back({s, "must be from 10 to 30 m3/h", "setpoints[2].value"});
    s = good;
    s.valves.push_back({4, 10, 3});
    c.push_back({s, "valve 4 time_h at 3 h", "valves[2].time_h"});
    s = good;
    s.loop_modes.push_back({13, false, 1});
    c.push_back({s, "loop 13 is not a controller loop", "loop_modes[2].loop"});
    return c;
  }();
  for (const Case& c : cases) {
    try {
      run_scenario(c.s, nullptr);
      ADD_FAILURE() << "accepted: " << c.word;
    } catch (const ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(c.word), std::string::npos) << e.what();
      EXPECT_EQ(e.field() + (e.also().empty() ? "" : " and " + e.also()), c.field) << e.what();
    }
  }
}

// plantsim run --csv --summary against the library's rows, number for number.
// Whatever the numbers of a run, the summary and the run metadata are JSON
// a strict reader takes: a statistic that is not finite is null, and a run
// whose reading turned non-finite says where in "failed".
TEST(Summary, NonFiniteNumbersAreNullAndAFailedRunSaysWhereItFailed) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  Scenario s;
  s.hours = 2;
  struct Case {
    double stat;        // min, mean and max of meas 15
    bool failed;
    double reading;     // the failed reading
    const char* value;  // as the record writes it
  };
  for (const Case& c : {Case{nan, false, 0, ""}, Case{-inf, false, 0, ""}, Case{inf, true, nan, "nan"},
                        Case{1.5, true, -inf, "-inf"}, Case{nan, true, inf, "inf"}}) {
    SCOPED_TRACE(std::to_string(c.stat) + (c.failed ? " failed" : ""));
    RunResult r;
    r.hours = 0.25;
    r.steps = 900;
    r.stats[15] = {c.stat, c.stat, c.stat};
    if (c.failed) {
      r.failed = true;
      r.failed_step = 900;
      r.failed_time_h = 0.25;
      r.failed_meas = 21;
      r.failed_value = c.reading;
    }
    RunMeta m;
    m.scenario = s;
    m.result = r;
    for (const std::string& text : {summary_json(s, r), run_metadata_json(m, false)}) {
      nlohmann::json j;
      ASSERT_NO_THROW(j = nlohmann::json::parse(text)) << text;
      const nlohmann::json& failed = j.contains("result") ? j["result"]["failed"] : j["failed"];
      if (!c.failed) {
        EXPECT_TRUE(failed.is_null());
      } else {
        EXPECT_EQ(failed["step"], 900);
        EXPECT_EQ(failed["time_h"], 0.25);
        EXPECT_EQ(failed["meas"], 21);
        EXPECT_EQ(failed["key"], "reactor_coolant_temp");
        EXPECT_EQ(failed["value"], c.value);
      }
      if (j.contains("meas_15")) {
        for (const char* stat : {"min", "mean", "max"})
          EXPECT_EQ(j["meas_15"][stat].is_null(), !std::isfinite(c.stat)) << stat;
      }
    }
  }
}

TEST(Command, RunCsvAndSummaryEqualTheLibraryRun) {
  const auto dir = testing::scratch("command_run");
  const std::string csv = (dir / "run.csv").string(), summary = (dir / "run.json").string();
  const std::string cmd = std::string(PLANTSIM_EXE) +
                          " run --hours 0.5 --sample 120 --seed 99 --fault 6@0.1-0.3 --csv " + csv +
                          " --summary " + summary + " > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  Scenario s;
  s.hours = 0.5;
  s.sample_s = 120;
  s.seed = 99;
  s.faults = {{6, 0.1, 0.3}};
  MemorySink sink;
  const RunResult r = run_scenario(s, &sink);

  const testing::Csv c = testing::read_csv(csv);
  ASSERT_EQ(c.header.size(), 54u);
  EXPECT_EQ(c.header[0], "time_h");
  EXPECT_EQ(c.header[41], "meas_41");
  EXPECT_EQ(c.header[53], "mv_12");
  ASSERT_EQ(c.rows.size(), sink.rows.size());
  for (size_t i = 0; i < c.rows.size(); ++i)
    for (size_t j = 0; j < 54; ++j) ASSERT_TRUE(same_bits(c.rows[i][j], sink.rows[i][j])) << i << "," << j;

  const std::string json = testing::read_all(summary);
  EXPECT_NE(json.find("\"tripped\": false"), std::string::npos);
  EXPECT_NE(json.find("\"trip_time_h\": null"), std::string::npos);
  EXPECT_NE(json.find("\"limit\": null"), std::string::npos);
  EXPECT_NE(json.find("\"seed\": 99"), std::string::npos);
  EXPECT_EQ(json, summary_json(s, r));
}

}  // namespace
}  // namespace plantsim
