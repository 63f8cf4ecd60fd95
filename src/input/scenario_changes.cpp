// A scenario's changes as the step loop takes them (run.h).
#include "plantsim/control.h"
#include "plantsim/run.h"
#include "numerics/float_model.h"

namespace plantsim {

// In the order of its lists; advance() applies them by step index, ties in
// this order.
std::vector<Change> scenario_changes(const Scenario& s) {
  std::vector<Change> ev;
  auto add = [&](double time_h, ChangeKind kind, int item, double value) {
    ev.push_back({step_index(time_h), kind, item, value, "scenario"});
  };
  for (const FaultChange& f : s.faults) {
    add(f.onset_h, ChangeKind::fault, f.flag, 1.0);
    if (f.end_h) add(*f.end_h, ChangeKind::fault, f.flag, 0.0);
  }
  for (const SetpointChange& c : s.setpoints)
    add(c.time_h, ChangeKind::setpoint, setpoint_number(c.key), c.value);
  for (const ValveChange& v : s.valves) add(v.time_h, ChangeKind::valve, v.valve, v.percent);
  for (const LoopModeChange& m : s.loop_modes)
    add(m.time_h, ChangeKind::loop_mode, m.loop, m.manual ? 1.0 : 0.0);
  return ev;
}

}  // namespace plantsim
