#include "live_plant.h"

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
  ++starts_;
  if (recorder_) recorder_->start(session_);
}

long LivePlant::take_steps(long n) {
  if (!recorder_) {
    const long taken = session_.step(n).steps;
    note_changes();
    return taken;
  }
  long taken = 0;
  for (; taken < n; ++taken) {
    if (session_.step(1).steps == 0) break;
    note_changes();
    recorder_->after_step(session_);
  }
  return taken;
}

void LivePlant::note_changes() {
  const std::vector<LogEntry>& log = session_.log();
  if (recorder_)
    for (; logged_ < log.size(); ++logged_) recorder_->event(log[logged_]);
  logged_ = log.size();
}

void LivePlant::restart(const std::string& source) {
  note_changes();
  if (recorder_) recorder_->reset(session_.time(), session_.steps(), source);
  start_session();
}

void LivePlant::finish_record() {
  if (!recorder_) return;
  note_changes();
  recorder_->finish(session_);
  recorder_.reset();
}

}  // namespace plantsim::modbus
