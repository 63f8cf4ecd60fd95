/*
 * A process-wide set of object addresses, guarded by one mutex and one condition variable, decides
 * which thread may touch a plant or controller. The calls that take objects release the GIL first
 * and claim their objects second, so a waiting thread does not stall the interpreter; on leaving,
 * the claim is dropped before the GIL is taken back. Stepping goes back into Python only between
 * chunks, while the claim is still held.
 */
#include "long_calls.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "plantsim/names.h"

namespace plantsim_python {

namespace {

// The objects some thread is stepping right now. A Python host's table,
// not the library's: the library keeps no state beyond its objects.
std::mutex busy_mutex;
std::condition_variable busy_changed;
std::set<const void*> busy;

// Holds objects for one thread; waits (without the GIL) while another has one.
class Holding {
 public:
  explicit Holding(const std::vector<const void*>& objects) : objects_(objects) {
    std::unique_lock<std::mutex> lock(busy_mutex);
    // Claims all the objects together or none of them, so two calls that share a plant and a
    // controller cannot each hold one and wait for the other. A thread that already holds an
    // object must not claim it again: it would wait for itself.
    busy_changed.wait(lock, [&] {
      return std::none_of(objects_.begin(), objects_.end(), [](const void* p) { return busy.count(p) > 0; });
    });
    busy.insert(objects_.begin(), objects_.end());
  }
  ~Holding() {
    {
      std::lock_guard<std::mutex> lock(busy_mutex);
      for (const void* p : objects_) busy.erase(p);
    }
    // Wakes all waiters, since they wait for different objects: a single wake-up could go to one
    // whose objects are still busy.
    busy_changed.notify_all();
  }
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;

 private:
  std::vector<const void*> objects_;
};

void run_signal_handlers() {
  py::gil_scoped_acquire gil;
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

}  // namespace

long step_in_hours(long steps, const std::vector<const void*>& objects,
                   const std::function<long(long)>& chunk) {
  if (steps < 0) return chunk(steps);
  py::gil_scoped_release release;
  Holding hold(objects);
  long done = 0;
  while (done < steps) {
    // For 8000 steps the chunks are 3600, 3600 and 800, with signal handlers run after 3600 and
    // 7200 but not after the last.
    const long n = std::min(steps - done, kStepsBetweenSignalChecks);
    const long taken = chunk(n);
    done += taken;
    if (taken < n) break;
    if (done < steps) run_signal_handlers();
  }
  return done;
}

void check_commands(const plantsim::Plant& p, const std::string& who) {
  for (int k = 1; k <= plantsim::kValveCount; ++k)
    if (!std::isfinite(p.mv(k)))
      throw py::value_error(who + "mv[" + std::to_string(k - 1) + "] (valve " + std::to_string(k) + ", " +
                            plantsim::valve(k).key +
                            ") is not a finite number of percent; nothing was stepped. "
                            "Write a command from 0 to 100 (set_mv checks it)");
}

void exclusive(const std::vector<const void*>& objects, const std::function<void()>& change) {
  py::gil_scoped_release release;
  Holding hold(objects);
  change();
}

void check_signals_every_hour(long steps_done) {
  if (steps_done % kStepsBetweenSignalChecks == 0) run_signal_handlers();
}

}  // namespace plantsim_python
