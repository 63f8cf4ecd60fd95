// The one step loop, for one run or several stepped together: changes at
// their step index, a plant step, then the controller; a run stops after
// the step that trips it or leaves a reading that is not finite.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "change.h"
#include "plantsim/session.h"

namespace plantsim {

int nonfinite_reading(const Plant& p) {
  const auto& m = p.meas();
  for (int k = 1; k <= kMeasCount; ++k)
    if (!std::isfinite(m[k])) return k;
  return 0;
}

namespace {

// One run inside the loop: its sorted changes and how many of them were
// applied; those leave pending on every way out, a throw included.
struct RunState {
  const Run* run = nullptr;
  StepReport* report = nullptr;
  std::vector<Change> none;  // pending when the run has none of its own
  std::vector<Change>* todo = nullptr;
  std::size_t next = 0;      // changes applied
  std::size_t due = 0;       // changes checked for this step
  bool going = false;        // still stepping in this call
  ~RunState() {
    if (todo) todo->erase(todo->begin(), todo->begin() + std::ptrdiff_t(next));
  }
};

// What advance and advance_together do: states[0..count-1], one a run.
void run_loop(RunState* states, std::size_t count, const PlantBatch& batch) {
  const auto by_step = [](const Change& a, const Change& b) { return a.step < b.step; };
  long longest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    RunState& s = states[i];
    Plant& p = *s.run->plant;
    StepReport& r = *s.report;
    r.tripped = p.trip().tripped;
    r.failed_meas = nonfinite_reading(p);
    r.failed = r.failed_meas != 0;
    if (r.tripped || r.failed) continue;
    s.todo = s.run->pending ? s.run->pending : &s.none;
    if (!std::is_sorted(s.todo->begin(), s.todo->end(), by_step))
      std::stable_sort(s.todo->begin(), s.todo->end(), by_step);
    s.going = s.run->steps > 0;
    longest = std::max(longest, s.run->steps);
  }
  std::size_t going = 0;
  for (std::size_t i = 0; i < count; ++i) going += states[i].going ? 1 : 0;
  Plant* one[1] = {nullptr};
  std::vector<Plant*> many;
  for (long k = 0; k < longest && going > 0; ++k) {
    // Every due change of every run checked before any is applied.
    for (std::size_t i = 0; i < count; ++i) {
      RunState& s = states[i];
      if (!s.going) continue;
      const std::int64_t now = s.run->steps_before + k;
      for (s.due = s.next; s.due < s.todo->size() && (*s.todo)[s.due].step <= now; ++s.due)
        session::check_change(s.run->controller, (*s.todo)[s.due]);
    }
    many.clear();
    for (std::size_t i = 0; i < count; ++i) {
      RunState& s = states[i];
      if (!s.going) continue;
      const std::int64_t now = s.run->steps_before + k;
      for (; s.next < s.due; ++s.next)
        session::apply_change(*s.run->plant, s.run->controller, (*s.todo)[s.next], now, s.run->log);
      if (count == 1)
        one[0] = s.run->plant;  // no list to fill for advance's one plant
      else
        many.push_back(s.run->plant);
    }
    if (count == 1)
      batch.step(one, 1);
    else
      batch.step(many);
    for (std::size_t i = 0; i < count; ++i) {
      RunState& s = states[i];
      if (!s.going) continue;
      Plant& p = *s.run->plant;
      StepReport& r = *s.report;
      r.steps = k + 1;
      s.going = r.steps < s.run->steps;
      if ((r.failed_meas = nonfinite_reading(p))) {
        r.failed = r.failed_now = true;
        r.tripped = r.tripped_now = p.trip().tripped;
        s.going = false;
      } else {
        if (s.run->controller) s.run->controller->update(p);
        if (p.trip().tripped) {
          r.tripped = r.tripped_now = true;
          s.going = false;
        }
      }
      if (!s.going) --going;
    }
  }
}

}  // namespace

StepReport advance(Plant& p, Controller* c, long n, std::vector<Change>* pending,
                   std::vector<LogEntry>* log, std::int64_t steps_before) {
  if (n < 0)
    throw std::invalid_argument("step count " + std::to_string(n) + " is negative: 0 or more");
  const Run run{&p, c, pending, log, steps_before, n};
  StepReport r;
  RunState state;
  state.run = &run;
  state.report = &r;
  run_loop(&state, 1, PlantBatch(BatchCode::portable));  // one plant: its own step
  return r;
}

std::vector<StepReport> advance_together(const std::vector<Run>& runs, const PlantBatch& batch) {
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run& r = runs[i];
    const std::string which = "run " + std::to_string(i) + ": ";
    if (r.plant == nullptr) throw std::invalid_argument(which + "no plant given");
    if (r.steps < 0)
      throw std::invalid_argument(which + "step count " + std::to_string(r.steps) + " is negative: 0 or more");
    for (std::size_t j = 0; j < i; ++j) {
      if (runs[j].plant == r.plant)
        throw std::invalid_argument(which + "its plant is run " + std::to_string(j) +
                                    "'s as well; each run steps a plant of its own");
      if (r.controller && runs[j].controller == r.controller)
        throw std::invalid_argument(which + "its controller is run " + std::to_string(j) +
                                    "'s as well; each run has a controller of its own or none");
      if (r.pending && runs[j].pending == r.pending)
        throw std::invalid_argument(which + "its change list is run " + std::to_string(j) +
                                    "'s as well; each run has a list of its own or none");
    }
  }
  std::vector<StepReport> reports(runs.size());
  std::vector<RunState> states(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    states[i].run = &runs[i];
    states[i].report = &reports[i];
  }
  run_loop(states.data(), states.size(), batch);
  return reports;
}

}  // namespace plantsim
