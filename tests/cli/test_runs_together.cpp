// Scenarios run together (run_scenarios_together) against each run alone:
// the same calls of every sink, event stream and progress callback, bit for
// bit, and the same results, whatever the batch size and wherever a run
// ends; a run that fails or is refused ends alone.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "plantsim/events.h"
#include "plantsim/number_text.h"
#include "plantsim/run.h"

namespace plantsim {
namespace {

// Every call a run makes, in order, as text that keeps each double's bits.
struct Trace : SampleSink {
  void begin(const Layout& l) override {
    width = l.width();
    calls.push_back("begin " + std::to_string(width));
  }
  void row(const double* v) override {
    std::string s = "row";
    for (int k = 0; k < width; ++k) s += " " + number_text(v[k]);
    calls.push_back(s);
    if (throw_at_row >= 0 && ++rows_seen > throw_at_row) throw std::runtime_error("sink refused a row");
  }
  void end() override { calls.push_back("end"); }
  Progress progress() {
    return [this](long done, long total) { calls.push_back("progress " + std::to_string(done) + "/" + std::to_string(total)); };
  }
  EventStream events() {
    return [this](const Event& e) { calls.push_back("event " + event_line(e)); };
  }
  int width = 0;
  int throw_at_row = -1;  // >= 0: the row after this many throws
  int rows_seen = 0;
  std::vector<std::string> calls;
};

std::string result_text(const Scenario& s, const RunResult& r) {
  return summary_json(s, r) + " steps " + std::to_string(r.steps) + " rows " + std::to_string(r.rows) +
         " trip_row " + std::to_string(r.trip_row) + " trip_value " + number_text(r.trip_value) + " seed " +
         std::to_string(r.seed);
}

// Closed and open loop, faults on and off, setpoint, valve and loop-mode
// changes, runs that trip early and late, several lengths and sample
// intervals (some that do not divide the progress minute), every group.
std::vector<Scenario> mixed_scenarios() {
  std::vector<Scenario> all;
  for (int k = 0; k < 14; ++k) {
    Scenario s;
    s.hours = 0.4 + 0.3 * (k % 5);
    s.sample_s = std::vector<long>{36, 60, 1, 45, 180, 7}[size_t(k % 6)];
    s.seed = std::uint32_t(1000 + k);
    s.closed_loop = k % 3 != 0;
    if (k % 2) s.faults = {{std::vector<int>{1, 6, 7, 13}[size_t(k / 2 % 4)], 0.05 * (k % 4), std::nullopt}};
    if (k == 4) s.faults.push_back({8, 0.1, 0.3});
    if (k == 5) s.setpoints = {{"production", 22, 0.2}};
    if (k == 7) s.valves = {{3, 0, 0.1}};  // a feed closed: an early trip
    if (k == 8) s.loop_modes = {{1, true, 0.1}};
    if (k % 4 == 1) {
      s.record.add(Group::state);
      s.record.add(Group::disturbances);
      if (s.closed_loop) s.record.add(Group::setpoints);
    }
    all.push_back(s);
  }
  return all;
}

TEST(RunsTogether, EachRunEqualsItsRunAloneForBatchesOf1And3And16) {
  const std::vector<Scenario> scenarios = mixed_scenarios();
  std::vector<Trace> alone(scenarios.size());
  std::vector<std::string> results;
  int tripped = 0;
  for (size_t i = 0; i < scenarios.size(); ++i) {
    const RunResult r = run_scenario(scenarios[i], &alone[i], alone[i].progress(), alone[i].events());
    results.push_back(result_text(scenarios[i], r));
    tripped += r.tripped ? 1 : 0;
  }
  ASSERT_GT(tripped, 0);  // some end early, their lanes refilled
  ASSERT_LT(tripped, int(scenarios.size()));
  for (size_t lanes : {1, 3, 16}) {
    SCOPED_TRACE(std::to_string(lanes) + " lanes");
    std::vector<Trace> together(scenarios.size());
    std::vector<std::string> got(scenarios.size());
    std::vector<size_t> in_lane(lanes);
    size_t next = 0;
    std::vector<size_t> ended;
    run_scenarios_together(
        [&](size_t lane, ScenarioJob& job) {
          if (next == scenarios.size()) return false;
          in_lane.at(lane) = next;
          Trace& t = together[next];
          job = ScenarioJob{&scenarios[next], &t, t.progress(), t.events()};
          ++next;
          return true;
        },
        [&](size_t lane, const RunResult* r, std::exception_ptr e) {
          ASSERT_TRUE(r != nullptr && !e);
          const size_t i = in_lane.at(lane);
          got[i] = result_text(scenarios[i], *r);
          ended.push_back(i);
        },
        lanes);
    ASSERT_EQ(ended.size(), scenarios.size());
    for (size_t i = 0; i < scenarios.size(); ++i) {
      SCOPED_TRACE("scenario " + std::to_string(i));
      EXPECT_EQ(got[i], results[i]);
      ASSERT_EQ(together[i].calls.size(), alone[i].calls.size());
      for (size_t c = 0; c < alone[i].calls.size(); ++c) ASSERT_EQ(together[i].calls[c], alone[i].calls[c]) << c;
    }
  }
}

// A refused scenario and a sink that throws end their own runs with their
// errors; the other runs of the batch go on and equal their runs alone. An
// error of next() leaves the call. No lanes is refused.
TEST(RunsTogether, ARunThatFailsEndsAloneAndTheOthersGoOn) {
  std::vector<Scenario> scenarios = mixed_scenarios();
  scenarios.resize(5);
  scenarios[1].hours = -1;  // refused when its run begins
  std::vector<Trace> together(scenarios.size());
  together[3].throw_at_row = 4;
  std::vector<std::string> errors(scenarios.size()), got(scenarios.size());
  size_t next = 0;
  std::vector<size_t> in_lane(3);
  run_scenarios_together(
      [&](size_t lane, ScenarioJob& job) {
        if (next == scenarios.size()) return false;
        in_lane[lane] = next;
        job = ScenarioJob{&scenarios[next], &together[next], {}, {}};
        ++next;
        return true;
      },
      [&](size_t lane, const RunResult* r, std::exception_ptr e) {
        const size_t i = in_lane[lane];
        if (r) got[i] = result_text(scenarios[i], *r);
        try {
          if (e) std::rethrow_exception(e);
        } catch (const std::exception& x) {
          errors[i] = x.what();
        }
      },
      3);
  EXPECT_NE(errors[1].find("hours"), std::string::npos) << errors[1];
  EXPECT_TRUE(together[1].calls.empty());
  EXPECT_EQ(errors[3], "sink refused a row");
  EXPECT_EQ(together[3].calls.back().rfind("row", 0), 0u);  // not ended
  for (size_t i : {0, 2, 4}) {
    SCOPED_TRACE("scenario " + std::to_string(i));
    Trace alone;
    EXPECT_EQ(got[i], result_text(scenarios[i], run_scenario(scenarios[i], &alone)));
    EXPECT_EQ(together[i].calls, alone.calls);
    EXPECT_EQ(errors[i], "");
  }
  const auto none = [](size_t, ScenarioJob&) { return false; };
  EXPECT_THROW(run_scenarios_together(none, [](size_t, const RunResult*, std::exception_ptr) {}, 0),
               std::invalid_argument);
  EXPECT_THROW(run_scenarios_together([](size_t, ScenarioJob&) -> bool { throw std::logic_error("source"); },
                                      [](size_t, const RunResult*, std::exception_ptr) {}, 4),
               std::logic_error);
}

}  // namespace
}  // namespace plantsim
