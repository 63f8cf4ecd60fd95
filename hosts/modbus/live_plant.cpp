#include "live_plant.h"

#include <cstdio>

#include "plantsim/names.h"
#include "plantsim/run.h"
#include "recorder.h"

namespace plantsim::modbus {

SessionOptions session_options(const Scenario& s) {
  SessionOptions o;
  o.closed_loop = s.closed_loop;
  o.seed = s.seed;
  o.plant = s.options;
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
  if (recorder_) recorder_->start(session_);
}

long LivePlant::take_steps(long n) {
  if (!recorder_) {
    const StepReport r = session_.step(n);
    note_changes();
    if (r.failed_now) note_failure();
    return r.steps;
  }
  long taken = 0;
  while (taken < n) {
    const StepReport r = session_.step(1);
    if (r.steps == 0) break;
    ++taken;
    note_changes();
    if (r.failed_now) {  // no row of readings that are not finite
      note_failure();
      break;
    }
    if (r.tripped_now) recorder_->event(trip_event(session_.plant(), session_.steps()));
    recorder_->after_step(session_, r.tripped_now);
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
  if (recorder_) recorder_->event(failed_event(session_.plant(), session_.steps(), k));
}

void LivePlant::note_refused(const Event& e) {
  if (recorder_) recorder_->event(e);
}

void LivePlant::report_error(const std::string& what) {
  std::fprintf(stderr, "plantsim serve: %s\n", what.c_str());
}

void LivePlant::note_changes() {
  const std::vector<LogEntry>& log = session_.log();
  if (recorder_)
    for (; logged_ < log.size(); ++logged_) recorder_->event(event_of(log[logged_]));
  logged_ = log.size();
}

void LivePlant::restart(const std::string& source) {
  note_changes();
  if (recorder_) recorder_->event(reset_event(session_.time(), session_.steps(), source));
  start_session();
}

void LivePlant::finish_record() {
  if (!recorder_) return;
  note_changes();
  recorder_->finish(session_);
  recorder_.reset();
}

}  // namespace plantsim::modbus
