// The checks of a scenario's fields, for every host: each refusal names the
// field as a scenario file's key, for the host to name it as its user gave it.
#include <cmath>
#include <string>

#include "plantsim/number_text.h"
#include "plantsim/control.h"
#include "plantsim/names.h"
#include "plantsim/plant.h"
#include "plantsim/scenario.h"
#include "numerics/float_model.h"

namespace plantsim {

namespace {

// The number is the 1-based position, so index 0 of "faults" gives "faults[1]".
// ScenarioOrigin::add_change records elements in the same form, which lets its lookup match the
// fields refused here.
std::string item(const char* list, size_t i) { return std::string(list) + "[" + std::to_string(i + 1) + "]"; }

// A time in hours: finite, 0 to kMaxHours.
void check_time(const std::string& field, const std::string& subject, double h) {
  // The finite test is needed for NaN, which compares false with both bounds and would pass them.
  // A time that passes here is also one step_index accepts, so each caller runs this before
  // check_acts.
  if (!std::isfinite(h) || h < 0 || h > kMaxHours)
    throw ScenarioError(field, subject, "must be a time in hours from 0 to " + std::to_string(long(kMaxHours)) +
                                            "; got " + message_number(h));
}

// A change at time_h acts from the step after it: one at or after the
// run's last step would never act, and the run's labels would lie.
void check_acts(const std::string& field, const std::string& subject, double time_h, const Scenario& s,
                const ScenarioCheck& how) {
  // Compared in whole steps, not hours: in a run of 1 h (3600 steps) a change at 0.9999 h is
  // 3599.64 s, rounds up to step 3600 and is refused. Without a given run length there is no end
  // to compare with, so every time passes.
  if (how.hours_given && step_index(time_h) >= step_index(s.hours))
    throw ScenarioError(field, subject, "at " + message_number(time_h) +
                                            " h comes at or after the end of the run (" +
                                            message_number(s.hours) + " h) and would never act");
}

// Zero hours pass when no length was given; any other value is checked even then.
void check_length(const Scenario& s, const ScenarioCheck& how) {
  if (how.hours_given || s.hours != 0) {
    if (!std::isfinite(s.hours) || s.hours <= 0 || s.hours > kMaxHours)
      throw ScenarioError("hours", "hours", "must be more than 0 and at most " + std::to_string(long(kMaxHours)) +
                                                "; got " + message_number(s.hours));
    // A positive length can still round to no step: 1e-10 h is 3.6e-7 s, within step_index's
    // tolerance of 0, and is refused, while 0.0001 h is 0.36 s and rounds up to one step.
    if (step_index(s.hours) < 1)
      throw ScenarioError("hours", "hours", "must be at least one step (1 s); got " + message_number(s.hours));
  }
  if (s.sample_s < 1 || s.sample_s > kMaxSampleSeconds)
    throw ScenarioError("sample_s", "sample_s", "must be a whole number of seconds from 1 to " +
                                                    std::to_string(kMaxSampleSeconds) + "; got " +
                                                    std::to_string(s.sample_s));
}

// Faults are checked in list order and the first bad field throws, so later ones go unreported
// until it is corrected.
void check_faults(const Scenario& s, const ScenarioCheck& how) {
  for (size_t i = 0; i < s.faults.size(); ++i) {
    const FaultChange& f = s.faults[i];
    const std::string at = item("faults", i), name = "fault " + std::to_string(f.flag);
    if (f.flag < 1 || f.flag > kFlagCount)
      throw ScenarioError(at + ".flag", "fault", std::to_string(f.flag) + " is not a disturbance flag; allowed: 1 to " +
                                                     std::to_string(kFlagCount));
    check_time(at + ".onset_h", "fault onset_h", f.onset_h);
    // Must follow check_time: step_index throws a plain invalid_argument for a time out of range,
    // and the refusal would lose its field name.
    check_acts(at + ".onset_h", name + " onset_h", f.onset_h, s, how);
    // An end has no check_acts: one at or after the end of the run is accepted, and the fault then
    // stays on until the run stops.
    if (f.end_h) {
      check_time(at + ".end_h", "fault end_h", *f.end_h);
      // Steps are compared because scenario_changes schedules by step. An onset at 1 h and an end
      // at 1.0000000001 h both give step 3600, so the fault would be switched on and off at the
      // same step.
      if (step_index(*f.end_h) <= step_index(f.onset_h))
        throw ScenarioError(at + ".end_h", name + " end_h", "must come after onset_h");
    }
  }
}

// Changes only the controller makes need it.
void check_controller_changes(const Scenario& s) {
  // The refusals below blame closed_loop and pass as last argument the field that needs it.
  // ScenarioOrigin::message adds that field in parentheses, and ScenarioOrigin::option looks it up
  // first. Faults and valve changes are not tested, as they work in open loop too.
  if (s.closed_loop) return;
  if (!s.setpoints.empty())
    throw ScenarioError("closed_loop", "",
                        "setpoint changes need the closed loop (the controller); this run is open loop",
                        "setpoints[1]");
  if (!s.loop_modes.empty())
    throw ScenarioError("closed_loop", "",
                        "loop mode changes need the closed loop (the controller); this run is open loop",
                        "loop_modes[1]");
  if (s.record.has(Group::setpoints))
    throw ScenarioError("closed_loop", "record:", "the setpoints group needs the closed loop", "record");
  if (!is_default(s.controller)) {
    // Only the first changed setting is named. front() relies on controller_changes listing at
    // least one key whenever is_default is false.
    throw ScenarioError("closed_loop", "",
                        "controller settings need the closed loop (the controller); this run is open loop",
                        "controller." + controller_changes(s.controller).front());
  }
}

// The controller's parameters, each named by its key under controller.
void check_controller(const Scenario& s) {
  // The problem comes back as a value, not an exception; an empty key means there is none.
  const VariantProblem p = variant_problem(s.controller);
  if (!p.key.empty()) throw ScenarioError("controller." + p.key, "controller " + p.key + ":", p.why);
}

void check_setpoints(const Scenario& s, const ScenarioCheck& how) {
  for (size_t i = 0; i < s.setpoints.size(); ++i) {
    const SetpointChange& c = s.setpoints[i];
    const std::string at = item("setpoints", i);
    int k = 0;
    // An unknown key makes setpoint_number throw without knowing the list position, so the error
    // is rethrown under the element's field. scenario_changes calls the same function with no
    // catch and relies on this check having passed.
    try {
      k = setpoint_number(c.key);
    } catch (const std::invalid_argument& e) {
      throw ScenarioError(at + ".key", "", e.what());
    }
    try {
      // Needs the number k found above, so the key has to be settled before its value can be
      // judged.
      check_setpoint_value(k, c.value);
    } catch (const std::invalid_argument& e) {
      throw ScenarioError(at + ".value", "", e.what());
    }
    check_time(at + ".time_h", "setpoint time_h", c.time_h);
    check_acts(at + ".time_h", "setpoint " + c.key + " time_h", c.time_h, s, how);
  }
}

void check_valves(const Scenario& s, const ScenarioCheck& how) {
  for (size_t i = 0; i < s.valves.size(); ++i) {
    const ValveChange& v = s.valves[i];
    const std::string at = item("valves", i), name = "valve " + std::to_string(v.valve);
    if (v.valve < 1 || v.valve > kValveCount)
      throw ScenarioError(at + ".valve", "valve", std::to_string(v.valve) + " is not a valve; allowed: 1 to " +
                                                      std::to_string(kValveCount));
    // Written as a negated range so that NaN, which fails both comparisons, is refused; exactly 0
    // and 100 pass.
    if (!(v.percent >= 0 && v.percent <= 100))
      throw ScenarioError(at + ".percent", name + ": percent", "must be from 0 to 100; got " + message_number(v.percent));
    check_time(at + ".time_h", "valve time_h", v.time_h);
    check_acts(at + ".time_h", name + " time_h", v.time_h, s, how);
  }
}

void check_loop_modes(const Scenario& s, const ScenarioCheck& how) {
  for (size_t i = 0; i < s.loop_modes.size(); ++i) {
    const LoopModeChange& m = s.loop_modes[i];
    const std::string at = item("loop_modes", i);
    // Loops count from 1, and the upper bound is asked of loop_count() instead of a constant.
    if (m.loop < 1 || m.loop > loop_count())
      throw ScenarioError(at + ".loop", "loop", std::to_string(m.loop) + " is not a controller loop; allowed: 1 to " +
                                                    std::to_string(loop_count()));
    check_time(at + ".time_h", "loop mode time_h", m.time_h);
    check_acts(at + ".time_h", "loop " + std::to_string(m.loop) + " mode time_h", m.time_h, s, how);
  }
}

}  // namespace

// Throws at the first refusal, so the order decides which one the user sees. check_length has to
// come first: check_acts converts s.hours to steps and relies on it being in range.
void check_scenario(const Scenario& s, const ScenarioCheck& how) {
  check_length(s, how);
  // A seed left out passes; a given 0 does not.
  if (s.seed && *s.seed == 0)
    throw ScenarioError("seed", "seed", "must be a whole number from 1 to " + std::to_string(kSeedMax) + "; got 0");
  check_faults(s, how);
  check_controller_changes(s);
  check_controller(s);
  check_setpoints(s, how);
  check_valves(s, how);
  check_loop_modes(s, how);
  // The option checks report by plain exception, so the refusal names options as a whole and
  // leaves the detail to the caught text.
  try {
    check_plant_options(s.options);
  } catch (const std::invalid_argument& e) {
    throw ScenarioError("options", "", e.what());
  }
}

}  // namespace plantsim
