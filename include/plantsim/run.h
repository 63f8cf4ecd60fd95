// The run loop: a plant (and, closed loop, its controller) driven through a
// scenario, one step at a time, with every sample handed to a sink.
//
// Row 0 is the start (time 0); row k follows step k * sample_s. A run stops
// at the end of its hours or at the first step whose evaluation crossed an
// operating limit; a trip is a result, not an error. The evaluation that
// crossed it is recorded as one more row, the run's last (the trip row,
// RunResult::trip_row), whatever the sample interval. A run also stops at the
// first step that leaves a reading non-finite: the model cannot go on, and
// the run has failed (RunResult::failed); no row is recorded for that step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "plantsim/events.h"
#include "plantsim/report.h"
#include "plantsim/scenario.h"
#include "plantsim/session.h"
#include "plantsim/signals.h"

namespace plantsim {

// Receives the rows of one run. begin before the first row, end after the
// last; a sink that throws stops the run.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  virtual void begin(const Layout& layout) = 0;  // layout lives until end() returns
  virtual void row(const double* values) = 0;  // layout.width() doubles
  virtual void end() = 0;
};

// min, mean and max of one measurement over the recorded rows.
struct MeasStats {
  double min = 0;   // engineering unit of the measurement
  double mean = 0;  // sum over the rows in row order, divided by their count
  double max = 0;
};

struct RunResult {
  long steps = 0;            // steps taken
  double hours = 0;          // h, model time reached
  long rows = 0;             // rows handed to the sink
  std::uint32_t seed = 0;    // generator seed the run started from
  bool tripped = false;      // an operating limit was crossed
  double trip_time_h = 0;    // h, time of the evaluation that crossed it (when tripped)
  int limit = 0;             // 1..8, first limit crossed (names.h); 0 if none
  long trip_row = -1;        // 0-based index of the trip row, the last one (when tripped); -1 if none
  double trip_value = 0;     // the quantity of `limit` in the evaluation that crossed it, in its unit (when tripped)
  bool failed = false;       // a reading turned non-finite: the run ended there, a failure, not a result
  long failed_step = 0;      // steps taken when it was found (when failed)
  double failed_time_h = 0;  // h, plant time of that step (when failed)
  int failed_meas = 0;       // 1..41, the lowest measurement that is not finite (when failed); 0 if none
  double failed_value = 0;   // that reading: NaN or an infinity (when failed)
  std::array<MeasStats, kContinuousMeas + 1> stats{};  // [k]: meas k, k = 1..22 ([0] unused), over the sampled rows (not the trip row)
};

// Called now and then (about every simulated minute) with steps done and
// the planned total; for progress displays only.
using Progress = std::function<void(long steps_done, long steps_total)>;

// Receives each event of a run as it happens (events.h): the scenario's
// changes (source "scenario"), the trip, the failure.
using EventStream = std::function<void(const Event& e)>;

// Runs the scenario (checked first: std::invalid_argument if it is wrong)
// and returns how it ended. sink may be null. It is run_scenarios_together
// on this one scenario.
RunResult run_scenario(const Scenario& s, SampleSink* sink, const Progress& progress = {},
                       const EventStream& events = {});

// One scenario of several run together (run_scenarios_together), with what
// run_scenario takes beside it. The scenario and the sink live until the
// run has ended.
struct ScenarioJob {
  const Scenario* scenario = nullptr;  // checked when its run begins
  SampleSink* sink = nullptr;          // may be null
  Progress progress;                   // may be empty
  EventStream events;                  // may be empty
};

// Gives a free lane (0..lanes-1) its next scenario: fills job and returns
// true, or returns false when there is none; it is not asked again then.
using NextScenario = std::function<bool(std::size_t lane, ScenarioJob& job)>;
// How the run of a lane ended: its result, or (result null) the exception
// that stopped it (a scenario check_scenario refuses, a sink, progress or
// event stream that threw). The lane takes its next scenario after.
using ScenarioEnded = std::function<void(std::size_t lane, const RunResult* result, std::exception_ptr error)>;

// Runs scenarios up to `lanes` at a time in this thread, their plants
// stepped together (advance_together); each run hands its sink, progress
// and event stream exactly what run_scenario on it alone would, bit for bit,
// and ends with the same result. A lane whose run has ended takes the next
// from next(), so the batch stays full while scenarios remain. Returns once
// next() has no more and every run has ended. An exception from next() or
// ended() stops the runs under way (their sinks are not ended) and leaves;
// lanes 0 throws std::invalid_argument.
void run_scenarios_together(const NextScenario& next, const ScenarioEnded& ended, std::size_t lanes,
                            const PlantBatch& batch = PlantBatch());

// Planned rows of a scenario that does not trip: 1 + steps / sample_s.
long planned_rows(const Scenario& s);

// The pieces of the run loop for a host that steps a live session itself
// (a network server): the scenario's changes as the step loop takes them
// (source "scenario", in the order of its lists), and one flat row
// (layout.width() doubles) of the plant as it is now; c is the controller
// for the setpoints group, null open loop.
std::vector<Change> scenario_changes(const Scenario& s);
void fill_row(const Layout& layout, const Plant& p, const Controller* c, double* row);

}  // namespace plantsim

namespace plantsim {

// Key of the limit the run crossed (names.h), "" when it did not trip.
std::string limit_key(const RunResult& r);

// Version of the run files' layout (columns, metadata, attributes). It is
// written into every run file and into a dataset's identity, so that a
// folder begun with another layout is never resumed into a mixed one.
// 2: the scenario as JSON in every file, a sidecar beside a single run's
// CSV, the labels group, HDF5 dimension scales and whole-number attributes.
// 3: a run that trips ends with its trip row (the evaluation that crossed
// the limit), marked by trip_row, limit_threshold and trip_value.
constexpr int kRunFileLayout = 3;

// The sidecar FILE.json beside the CSV of one run (plantsim run --csv,
// Octave's simulate): layout, the scenario with the seed the run started
// from (r.seed), the result, and every recorded column's key, group, name,
// unit and description (make_layout of s.record). Written by the core
// library, which the plug-ins link too.
std::string run_sidecar_json(const Scenario& s, const RunResult& r);

// The run's summary as JSON: hours run, tripped, trip_time_h (null when
// not), limit (key from names.h, or null), failed (null, or failed_json),
// the scenario (scenario_json), the plant options, and min, mean and max of
// meas_1..meas_22 over the recorded rows (stats_over: "rows"). A number
// that is not finite is written as null: JSON has no other way.
std::string summary_json(const Scenario& s, const RunResult& r);

// How a failed run ended, as one JSON object: step, time_h, meas (1..41),
// key (names.h), value ("nan", "inf" or "-inf"); "null" when it did not fail.
std::string failed_json(const RunResult& r);

// One line for people: "a reading is not finite at step N (T h): meas K
// (key) is nan; the model cannot go on". "" when the run did not fail.
std::string failed_text(const RunResult& r);

// The plant options as one JSON object: intensity (20 numbers, flag 1
// first), meas_noise_scale, analyzer_noise_scale, streams ("single" or
// "split"), noise_seed.
std::string plant_options_json(const PlantOptions& o);

}  // namespace plantsim
