// The live session: a plant, its controller or none, pending changes, the
// log, and the trip rule; every step goes through advance().
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "change.h"
#include "plantsim/alarms.h"
#include "plantsim/session.h"

namespace plantsim {

namespace {

// Vets a log entry from a snapshot; i counts from 0, the message from 1. A step equal to steps is
// valid, because a change made between steps is logged with the current count: after 10 steps,
// set_fault writes step 10.
void check_log_entry(const LogEntry& e, std::int64_t steps, std::size_t i) {
  const std::string where = "log entry " + std::to_string(i + 1) + ": ";
  if (!std::isfinite(e.time_h) || !std::isfinite(e.old_value) || !std::isfinite(e.new_value))
    throw std::invalid_argument(where + "time and values must be finite");
  if (e.step < 0 || e.step > steps)
    throw std::invalid_argument(where + "step " + std::to_string(e.step) +
                                " lies outside 0.." + std::to_string(steps));
  int count = 0;
  switch (e.kind) {
    case ChangeKind::fault: count = kFlagCount; break;
    case ChangeKind::setpoint: count = setpoint_count(); break;
    case ChangeKind::valve: count = kValveCount; break;
    case ChangeKind::loop_mode: count = loop_count(); break;
    case ChangeKind::alarm:
    case ChangeKind::acknowledge: count = kAlarmCount; break;
    default:
      throw std::invalid_argument(where + "kind " + std::to_string(int(e.kind)) +
                                  " does not exist: allowed are 1 to 6");
  }
  if (e.item < 1 || e.item > count)
    throw std::invalid_argument(where + change_kind_name(e.kind) + " " + std::to_string(e.item) +
                                " does not exist: allowed are 1 to " + std::to_string(count));
}

}  // namespace

Session::Session(const SessionOptions& options) { reset(options); }

void Session::reset() { reset(options_); }

// The seed, plant options and controller parameters are checked before the plant is touched. The
// controller is built only after the plant has started and taken its seed, since it is started
// from that plant. reset() passes options_ itself, so options may alias the member.
void Session::reset(const SessionOptions& options) {
  if (options.seed && *options.seed == 0)
    throw std::invalid_argument("seed 0 is not allowed: 1 to " + std::to_string(kSeedMax));
  check_plant_options(options.plant);
  std::optional<Controller> c;
  if (options.closed_loop) validate_controller_params(options.controller.params);  // before anything changes
  plant_.set_options(options.plant);
  plant_.start();
  // Without a seed in the options, the plant keeps the one it has after start().
  if (options.seed) plant_.set_seed(double(*options.seed));
  if (options.closed_loop) c.emplace(started_controller(options.controller, plant_));
  controller_ = std::move(c);
  options_ = options;
  steps_ = 0;
  pending_.clear();
  log_.clear();
  log_dropped_ = 0;
}

void Session::keep(std::vector<LogEntry>& fresh) {
  for (LogEntry& e : fresh) log_.push_back(std::move(e));
  // The cap grows to the size of the new batch, so one call's entries are never cut, even when
  // they outnumber kLogKept; a later call trims them. If kLogKept were 100, 90 old and 30 new
  // entries would drop the oldest 20.
  const std::size_t kept = std::max(kLogKept, fresh.size());
  if (log_.size() <= kept) return;
  const std::size_t drop = log_.size() - kept;
  log_.erase(log_.begin(), log_.begin() + std::ptrdiff_t(drop));
  log_dropped_ += std::int64_t(drop);
}

void Session::set_plant_options(const PlantOptions& options) {
  plant_.set_options(options);  // checks first
  // Stored as well so that a later reset() starts with these options, not the earlier ones.
  options_.plant = options;
}

// Due changes leave pending_ inside advance, which also fills fresh. The count grows by the steps
// really taken: asking for 100 and tripping on the 40th adds 40.
StepReport Session::step(long n) {
  Controller* c = controller_ ? &*controller_ : nullptr;
  std::vector<LogEntry> fresh;
  StepReport r;
  try {
    r = advance(plant_, c, n, &pending_, &fresh, steps_);
  } catch (...) {
    keep(fresh);  // the entries of the steps taken stand, as those steps do
    throw;
  }
  keep(fresh);
  steps_ += r.steps;
  return r;
}

void Session::schedule(const Change& change) {
  // A step equal to steps_ is accepted: that change acts at the start of the next step taken.
  if (change.step < steps_)
    throw std::invalid_argument(std::string(change_kind_name(change.kind)) + " change at step " +
                                std::to_string(change.step) + " lies before the session's step " +
                                std::to_string(steps_));
  session::check_change(controller(), change);
  // upper_bound inserts behind changes of the same step, so those act in the order they were
  // scheduled. With steps 3, 5, 5, 8 pending, another 5 goes just before the 8. The search relies
  // on pending_ being sorted.
  const auto at = std::upper_bound(pending_.begin(), pending_.end(), change.step,
                                   [](long s, const Change& c) { return s < c.step; });
  pending_.insert(at, change);
}

namespace {

Change now(std::int64_t step, ChangeKind kind, int item, double value, const std::string& source) {
  return Change{long(step), kind, item, value, source};
}

}  // namespace

void Session::set_fault(int flag, bool on, const std::string& source) {
  apply_now(now(steps_, ChangeKind::fault, flag, on ? 1.0 : 0.0, source));
}

void Session::set_setpoint(int k, double value, const std::string& source) {
  apply_now(now(steps_, ChangeKind::setpoint, k, value, source));
}

void Session::set_valve(int k, double percent, const std::string& source) {
  apply_now(now(steps_, ChangeKind::valve, k, percent, source));
}

void Session::set_loop_mode(int loop, bool manual, const std::string& source) {
  apply_now(now(steps_, ChangeKind::loop_mode, loop, manual ? 1.0 : 0.0, source));
}

void Session::log_alarm(ChangeKind kind, int item, double old_value, double new_value,
                        const std::string& source) {
  if (kind != ChangeKind::alarm && kind != ChangeKind::acknowledge)
    throw std::invalid_argument(std::string("log_alarm takes the kinds alarm and acknowledge, not ") +
                                change_kind_name(kind));
  if (item < 1 || item > kAlarmCount)
    throw std::invalid_argument("alarm " + std::to_string(item) + " does not exist: allowed are 1 to " +
                                std::to_string(kAlarmCount));
  // Only exact 0 to 1 or 1 to 0 passes; the next test then narrows acknowledge to 0 to 1.
  const bool switched = (old_value == 0.0 && new_value == 1.0) || (old_value == 1.0 && new_value == 0.0);
  if (!switched || (kind == ChangeKind::acknowledge && new_value != 1.0))
    throw std::invalid_argument(std::string(change_kind_name(kind)) + " entries go from 0 to 1 (or an alarm from 1 to 0)");
  std::vector<LogEntry> fresh{{plant_.time(), steps_, source, kind, item, old_value, new_value}};
  keep(fresh);
}

void Session::check(const Change& change) const { session::check_change(controller(), change); }

// Acts at once, between steps, without passing through pending_. The check comes first, so a
// refused change leaves the plant, controller and log as they were.
void Session::apply_now(const Change& change) {
  Controller* c = controller_ ? &*controller_ : nullptr;
  session::check_change(c, change);
  std::vector<LogEntry> fresh;
  session::apply_change(plant_, c, change, steps_, &fresh);
  keep(fresh);
}

SessionSnapshot Session::snapshot() const {
  SessionSnapshot s;
  s.options = options_;
  s.plant = plant_.snapshot();
  // The parameters come from the live controller, not from options_; restore starts from the
  // options' parameters and then puts these and the state on top. In open loop both stay at their
  // defaults.
  if (controller_) {
    s.params = controller_->params();
    s.control = controller_->state();
  }
  s.steps = steps_;
  s.pending = pending_;
  s.log.assign(log_.begin(), log_.end());
  s.log_dropped = log_dropped_;
  return s;
}

// Everything is built and checked in locals or copies first, and the session's own members are
// written only from the plant's restore onwards, so a refused snapshot leaves the running session
// intact.
void Session::restore(const SessionSnapshot& snap) {
  if (snap.options.seed && *snap.options.seed == 0)
    throw std::invalid_argument("snapshot seed 0 is not allowed: 1 to " + std::to_string(kSeedMax));
  if (snap.steps < 0)
    throw std::invalid_argument("snapshot step count " + std::to_string(snap.steps) +
                                " is negative");
  std::optional<Controller> c;
  if (snap.options.closed_loop) {
    c.emplace(snap.options.controller.params);
    c->restore(snap.params, snap.control);
  }
  // Null for an open-loop snapshot, which makes check_change refuse pending setpoint and loop-mode
  // changes. The checks run against the snapshot's controller, not the session's present one.
  const Controller* cp = c ? &*c : nullptr;
  for (const Change& ch : snap.pending) {
    session::check_change(cp, ch);
    if (ch.step < snap.steps)
      throw std::invalid_argument("snapshot: a pending change at step " + std::to_string(ch.step) +
                                  " lies before its step count " + std::to_string(snap.steps));
  }
  if (snap.log_dropped < 0)
    throw std::invalid_argument("snapshot: the count of dropped log entries " +
                                std::to_string(snap.log_dropped) + " is negative");
  for (std::size_t i = 0; i < snap.log.size(); ++i) check_log_entry(snap.log[i], snap.steps, i);
  // The plant refuses what it cannot step from; with the controller, one
  // closed-loop step on copies shows whether the session can continue
  // (a controller whose times do not fit the plant's cannot).
  if (c) {
    Plant trial_plant(plant_);
    trial_plant.restore(snap.plant);
    Controller trial_controller = *c;
    try {
      // Only a throw counts; the report is ignored. A snapshot of a tripped plant therefore
      // passes, since advance returns without stepping it.
      advance(trial_plant, &trial_controller, 1);
    } catch (const std::exception& e) {
      throw std::invalid_argument(std::string("snapshot: the session cannot continue from it: ") + e.what());
    }
  }
  plant_.restore(snap.plant);  // the last check: on a throw the plant is unchanged
  options_ = snap.options;
  controller_ = std::move(c);
  steps_ = snap.steps;
  pending_ = snap.pending;
  // schedule needs a sorted list, and a snapshot's may come in any order. The stable sort keeps
  // changes of one step in their given order.
  std::stable_sort(pending_.begin(), pending_.end(),
                   [](const Change& a, const Change& b) { return a.step < b.step; });
  // The oldest entries beyond the cap are skipped and counted as dropped: with a cap of 100, a
  // snapshot holding 130 entries and 5 dropped restores the last 100 and a count of 35.
  const std::size_t drop = snap.log.size() > kLogKept ? snap.log.size() - kLogKept : 0;
  log_.assign(snap.log.begin() + std::ptrdiff_t(drop), snap.log.end());
  log_dropped_ = snap.log_dropped + std::int64_t(drop);
}

}  // namespace plantsim
