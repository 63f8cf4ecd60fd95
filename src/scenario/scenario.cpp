// Step indices of scenario times, and the checks of a scenario's fields.
#include <cmath>
#include <stdexcept>
#include <string>

#include "plantsim/number_text.h"
#include "plantsim/control.h"
#include "plantsim/names.h"
#include "plantsim/plant.h"
#include "plantsim/scenario.h"

namespace plantsim {

namespace {

// Validates a filled-in Scenario and stops at the first field that breaks a rule, throwing
// std::invalid_argument with the field and its value. check_scenario settles the run length first,
// because check_acts then measures event times against s.hours. Each event time passes check_time
// before check_acts, so step_index sees a finite time within range. Times are compared as step
// indices, not as hours.
void fail(const std::string& what) { throw std::invalid_argument(what); }

void check_time(const std::string& field, double h) {
  if (!std::isfinite(h) || h < 0 || h > kMaxHours)
    fail(field + " must be a time in hours from 0 to " + std::to_string(long(kMaxHours)) + "; got " +
         number_text(h));
}

// An event at time_h acts from the step after it: one at or after the
// run's last step would never act, and the run's labels would lie.
void check_acts(const std::string& what, double time_h, const Scenario& s) {
  if (step_index(time_h) >= step_index(s.hours))
    fail(what + " at " + number_text(time_h) + " h comes at or after the end of the run (" +
         number_text(s.hours) + " h) and would never act");
}

}  // namespace

void check_scenario(const Scenario& s) {
  // The isfinite test is needed for NaN, which would pass both comparisons after it.
  if (!std::isfinite(s.hours) || s.hours <= 0 || s.hours > kMaxHours)
    fail("hours must be more than 0 and at most " + std::to_string(long(kMaxHours)) + "; got " +
         number_text(s.hours));
  // A positive length can still be too short to run: 0.0001 h is 0.36 s, less than one step.
  if (step_index(s.hours) < 1) fail("hours must be at least one step (1 s); got " + number_text(s.hours));
  if (s.sample_s < 1 || s.sample_s > kMaxSampleSeconds)
    fail("sample_s must be a whole number of seconds from 1 to " + std::to_string(kMaxSampleSeconds) +
         "; got " + std::to_string(s.sample_s));
  // An unset seed passes; only an explicit 0 is refused here.
  if (s.seed && *s.seed == 0)
    fail("seed must be a whole number from 1 to " + std::to_string(kSeedMax) + "; got 0");
  for (const FaultChange& f : s.faults) {
    if (f.flag < 1 || f.flag > kFlagCount)
      fail("fault " + std::to_string(f.flag) + " is not a disturbance flag; allowed: 1 to " +
           std::to_string(kFlagCount));
    check_time("fault onset_h", f.onset_h);
    check_acts("fault " + std::to_string(f.flag) + " onset_h", f.onset_h, s);
    if (f.end_h) {
      check_time("fault end_h", *f.end_h);
      // Compared in steps, so an end that falls in the onset's own step is refused even if its
      // hours are larger. The end has no check_acts: a fault may end after the run does.
      if (step_index(*f.end_h) <= step_index(f.onset_h))
        fail("fault " + std::to_string(f.flag) + ": end_h must come after onset_h");
    }
  }
  if (!s.setpoints.empty() && !s.closed_loop)
    fail("setpoint changes need the closed loop (the controller); this run is open loop");
  for (const SetpointChange& c : s.setpoints) {
    check_setpoint_value(setpoint_number(c.key), c.value);  // an unknown key, a value out of range
    check_time("setpoint time_h", c.time_h);
    check_acts("setpoint " + c.key + " time_h", c.time_h, s);
  }
  for (const ValveChange& v : s.valves) {
    if (v.valve < 1 || v.valve > kValveCount)
      fail("valve " + std::to_string(v.valve) + " is not a valve; allowed: 1 to 12");
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(v.percent >= 0 && v.percent <= 100))
      fail("valve " + std::to_string(v.valve) + ": percent must be from 0 to 100; got " +
           number_text(v.percent));
    check_time("valve time_h", v.time_h);
    check_acts("valve " + std::to_string(v.valve) + " time_h", v.time_h, s);
  }
  // As with setpoints, an empty list is fine in open loop. Valve changes have no such condition.
  if (!s.loop_modes.empty() && !s.closed_loop)
    fail("loop mode changes need the closed loop (the controller); this run is open loop");
  for (const LoopModeChange& m : s.loop_modes) {
    if (m.loop < 1 || m.loop > loop_count())
      fail("loop " + std::to_string(m.loop) + " is not a controller loop; allowed: 1 to " +
           std::to_string(loop_count()));
    check_time("loop mode time_h", m.time_h);
    check_acts("loop " + std::to_string(m.loop) + " mode time_h", m.time_h, s);
  }
  if (s.record.has(Group::setpoints) && !s.closed_loop)
    fail("record: the setpoints group needs the closed loop");
  check_plant_options(s.options);
}

}  // namespace plantsim
