/*
 * Vets a change to a plant and its controller, then carries it out and logs the values it altered.
 * The two halves are separate so that a caller can vet several changes before the first one acts,
 * as the step loop does for those due at a step. Applying repeats none of the checks: it
 * dereferences the controller for setpoint and loop-mode changes, so the same change must have
 * passed the check with the same controller. Alarm kinds share the log's enumeration but are
 * refused as changes.
 */
#include "change.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "api/range_check.h"
#include "plantsim/number_text.h"

namespace plantsim {

const char* change_kind_name(ChangeKind k) {
  switch (k) {
    case ChangeKind::fault: return "fault";
    case ChangeKind::setpoint: return "setpoint";
    case ChangeKind::valve: return "valve";
    case ChangeKind::loop_mode: return "loop_mode";
    case ChangeKind::alarm: return "alarm";
    case ChangeKind::acknowledge: return "acknowledge";
  }
  return "unknown";
}

namespace session {

namespace {

std::string what(const Change& c) {
  return std::string(change_kind_name(c.kind)) + " change of item " + std::to_string(c.item);
}

void check_switch(const Change& c) {
  // Exact comparison refuses NaN as well, and lets apply_change read the switch with a plain ==
  // 1.0.
  if (c.value != 0.0 && c.value != 1.0)
    throw std::invalid_argument(what(c) + ": value " + message_number(c.value) +
                                " is neither 0 nor 1");
}

void closed_loop_only(const Controller* c, const Change& change) {
  if (!c)
    throw std::invalid_argument(what(change) + ": an open-loop plant has no controller; " +
                                "only fault and valve changes are allowed");
}

void add(std::vector<LogEntry>* log, const Plant& p, std::int64_t step, const Change& c,
         ChangeKind kind, int item, double old_value, double new_value) {
  // Setting a value to what it already is leaves no entry, though the setter has still been
  // called.
  if (log && old_value != new_value)
    log->push_back({p.time(), step, c.source, kind, item, old_value, new_value});
}

}  // namespace

void check_change(const Controller* c, const Change& change) {
  if (change.step < 0)
    throw std::invalid_argument(what(change) + ": step " + std::to_string(change.step) +
                                " is negative");
  // There is no default label: an integer cast to a kind outside the enumeration falls out of the
  // switch to the last throw.
  switch (change.kind) {
    case ChangeKind::fault:
      check_number("disturbance flag", change.item, kFlagCount);
      check_switch(change);
      return;
    case ChangeKind::setpoint:
      closed_loop_only(c, change);
      check_number("setpoint", change.item, setpoint_count());
      if (!std::isfinite(change.value))
        throw std::invalid_argument(what(change) + ": the value must be finite");
      check_setpoint_value(change.item, change.value);  // its range, as the controller will take it
      return;
    case ChangeKind::valve:
      check_number("valve", change.item, kValveCount);
      // Written as a negation so that NaN, for which both comparisons are false, is refused too.
      if (!(change.value >= 0 && change.value <= 100))
        throw std::invalid_argument(what(change) + ": command " + message_number(change.value) +
                                    " is not a percentage from 0 to 100");
      return;
    case ChangeKind::loop_mode:
      closed_loop_only(c, change);
      check_number("loop", change.item, loop_count());
      check_switch(change);
      return;
    case ChangeKind::alarm:
    case ChangeKind::acknowledge:
      throw std::invalid_argument(what(change) + ": alarms are entries of the log (Session::log_alarm), not changes");
  }
  throw std::invalid_argument("change kind " + std::to_string(int(change.kind)) +
                              " does not exist: allowed are 1 (fault), 2 (setpoint), 3 (valve), "
                              "4 (loop_mode)");
}

void apply_change(Plant& p, Controller* c, const Change& ch, std::int64_t step,
                  std::vector<LogEntry>* log) {
  const int k = ch.item;
  switch (ch.kind) {
    case ChangeKind::fault: {
      const double old = p.disturbance(k) ? 1.0 : 0.0;
      p.set_disturbance(k, ch.value == 1.0);
      add(log, p, step, ch, ch.kind, k, old, ch.value);
      return;
    }
    case ChangeKind::setpoint: {
      const double old = c->setpoint(k);
      c->set_setpoint(k, ch.value);
      // The new value is read back, so the log shows what the controller holds rather than what
      // was asked for.
      add(log, p, step, ch, ch.kind, k, old, c->setpoint(k));
      return;
    }
    case ChangeKind::valve: {
      const int loop = c ? loop_of_valve(k) : 0;
      // Loop 0 means no loop to switch. For example, moving a valve from 40 to 55 while its loop 5
      // is automatic logs loop_mode 5 from 0 to 1, then the valve from 40 to 55; with loop 5
      // already manual, only the valve entry appears.
      if (loop && !c->is_manual(loop)) {
        c->set_manual(loop, true);
        add(log, p, step, ch, ChangeKind::loop_mode, loop, 0.0, 1.0);
      }
      const double old = p.mv(k);
      p.set_mv(k, ch.value);
      add(log, p, step, ch, ch.kind, k, old, ch.value);
      return;
    }
    case ChangeKind::loop_mode: {
      const double old = c->is_manual(k) ? 1.0 : 0.0;
      c->set_manual(k, ch.value == 1.0);
      add(log, p, step, ch, ch.kind, k, old, ch.value);
      return;
    }
    case ChangeKind::alarm:
    case ChangeKind::acknowledge: return;  // refused by check_change
  }
}

}  // namespace session
}  // namespace plantsim
