/*
 * Drives one plant session and mirrors what happens to it into an optional recorder. take_steps
 * advances the plant and passes on new log entries, trips and failures as they occur; restart
 * notes the reset, then runs the same start routine as the constructor. Recorder calls made while
 * serving go through record(), where an exception drops the recorder and leaves the reason in
 * record_failure_, so stepping carries on without it.
 */
#include "live_plant.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "plantsim/names.h"
#include "plantsim/run.h"
#include "recorder.h"

namespace plantsim::modbus {

SessionOptions session_options(const Scenario& s) {
  SessionOptions o;
  o.closed_loop = s.closed_loop;
  o.seed = s.seed;
  o.plant = s.options;
  o.controller = s.controller;
  return o;
}

void schedule_scenario(Session& session, const Scenario& s) {
  for (const Change& c : scenario_changes(s)) session.schedule(c);
}

LivePlant::LivePlant(const ServeConfig& config, std::unique_ptr<Recorder> recorder)
    : config_(config), session_(session_options(config.scenario)), recorder_(std::move(recorder)) {
  start_session();
}

LivePlant::~LivePlant() = default;

void LivePlant::start_session() {
  session_.reset(session_options(config_.scenario));
  schedule_scenario(session_, config_.scenario);
  logged_ = 0;
  last_advance_steps_ = 0;
  ++starts_;
  record([&](Recorder& r) { r.start(session_); });
}

template <class Call>
void LivePlant::record(Call call) {
  if (!recorder_) return;
  try {
    call(*recorder_);
  } catch (const std::exception& e) {
    stop_record(e.what());
  }
}

void LivePlant::stop_record(const std::string& why) {
  const std::string path = recorder_->path();
  recorder_.reset();  // its temporary files go with it
  char at[96];
  std::snprintf(at, sizeof at, "at step %lld (plant time %.4f h)", (long long)session_.steps(), session_.time());
  record_failure_ = "--record " + path + ": the recording stopped " + at + ": " + why +
                    "; its unfinished files were removed, so nothing of the run is kept; "
                    "the plant goes on being served without a record";
}

// With a recorder the plant moves one step at a time, so that a row can be written after any step;
// without one the rest goes in a single call. If n is 100 and recording fails on step 30, the loop
// ends with taken at 30 and the other 70 are asked for together.
long LivePlant::take_steps(long n) {
  long taken = 0;
  while (recorder_ && taken < n) {
    const StepReport r = session_.step(1);
    if (r.steps == 0) return taken;
    ++taken;
    note_changes();
    if (r.failed_now) {  // no row of readings that are not finite
      note_failure();
      return taken;
    }
    record([&](Recorder& rec) {
      // The event goes first: the recorder stores its current row count as the trip's row index,
      // and after_step then writes that row.
      if (r.tripped_now) rec.event(trip_event(session_.plant(), session_.steps()));
      rec.after_step(session_, r.tripped_now);
    });
  }
  if (taken < n) {  // not recorded (any more)
    const StepReport r = session_.step(n - taken);
    taken += r.steps;
    note_changes();
    if (r.failed_now) note_failure();
  }
  return taken;
}

void LivePlant::note_failure() {
  const int k = session_.failed_reading();
  const double v = session_.plant().meas()[k];
  RunResult r;
  r.failed = true;
  r.failed_step = long(session_.steps());
  r.failed_time_h = session_.time();
  r.failed_meas = k;
  r.failed_value = v;
  ++failures_;
  last_failure_ = failed_text(r);
  std::fprintf(stderr, "plantsim serve: %s; the plant stands until a client resets it (coil 200)\n",
               last_failure_.c_str());
  record([&](Recorder& rec) { rec.event(failed_event(session_.plant(), session_.steps(), k)); });
}

void LivePlant::note_refused(const Event& e) {
  record([&](Recorder& rec) { rec.event(e); });
}

void LivePlant::report_error(const std::string& what) {
  std::fprintf(stderr, "plantsim serve: %s\n", what.c_str());
}

void LivePlant::note_changes() {
  const std::deque<LogEntry>& log = session_.log();
  // New entries sit at the back of the log. With 5 entries held, a count of 12 and logged_ at 9,
  // fresh is 3 and indexes 2 to 4 go out. The min keeps the start index from falling below zero.
  const std::size_t fresh = std::size_t(std::min<std::int64_t>(session_.log_count() - logged_, std::int64_t(log.size())));
  logged_ = session_.log_count();
  record([&](Recorder& r) {
    for (std::size_t i = log.size() - fresh; i < log.size(); ++i) r.event(event_of(log[i]));
  });
}

void LivePlant::restart(const std::string& source) {
  // Pending entries and the reset event must go out before start_session, which zeroes logged_ and
  // resets the session whose time and step the event carries.
  note_changes();
  record([&](Recorder& r) { r.event(reset_event(session_.time(), session_.steps(), source)); });
  start_session();
}

bool LivePlant::finish_record() {
  note_changes();
  record([&](Recorder& r) { r.finish(session_); });
  recorder_.reset();
  return record_failure_.empty();
}

}  // namespace plantsim::modbus
