// The one step loop: changes at their step index, a plant step, then the
// controller; a stop after the step that trips or leaves a reading that is
// not finite.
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

StepReport advance(Plant& p, Controller* c, long n, std::vector<Change>* pending,
                   std::vector<LogEntry>* log, std::int64_t steps_before) {
  if (n < 0)
    throw std::invalid_argument("step count " + std::to_string(n) + " is negative: 0 or more");
  StepReport r;
  r.tripped = p.trip().tripped;
  r.failed_meas = nonfinite_reading(p);
  r.failed = r.failed_meas != 0;
  if (r.tripped || r.failed) return r;

  std::vector<Change> none;
  std::vector<Change>& todo = pending ? *pending : none;
  const auto by_step = [](const Change& a, const Change& b) { return a.step < b.step; };
  if (!std::is_sorted(todo.begin(), todo.end(), by_step))
    std::stable_sort(todo.begin(), todo.end(), by_step);
  std::size_t next = 0;
  // Applied changes leave pending on every way out, a throw included.
  struct Drop {
    std::vector<Change>& v;
    std::size_t& n;
    ~Drop() { v.erase(v.begin(), v.begin() + std::ptrdiff_t(n)); }
  } drop{todo, next};

  for (long k = 0; k < n; ++k) {
    const std::int64_t now = steps_before + k;
    std::size_t due = next;
    for (; due < todo.size() && todo[due].step <= now; ++due) session::check_change(c, todo[due]);
    for (; next < due; ++next) session::apply_change(p, c, todo[next], now, log);
    p.step(1);
    r.steps = k + 1;
    if ((r.failed_meas = nonfinite_reading(p))) {
      r.failed = r.failed_now = true;
      r.tripped = r.tripped_now = p.trip().tripped;
      break;
    }
    if (c) c->update(p);
    if (p.trip().tripped) {
      r.tripped = r.tripped_now = true;
      break;
    }
  }
  return r;
}

}  // namespace plantsim
