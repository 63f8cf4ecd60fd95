// Calls that step a plant for long with the GIL released: one thread at a
// time per Plant or Controller (a second one waits), and Ctrl-C answered
// within a simulated hour.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bindings.h"

namespace plantsim_python {

constexpr long kStepsBetweenSignalChecks = 3600;  // steps; one simulated hour

// Runs chunk(k) for k steps at a time, `steps` in all, with the GIL released
// and `objects` (the Plant and Controller it steps) held against other
// threads; between chunks Python's signal handlers run, and an exception
// they raise (KeyboardInterrupt) stops the call with the plant at the last
// whole step. chunk returns the steps it took: fewer than asked (a trip)
// ends the call. Returns the steps taken. A negative count goes to chunk
// as it is, for its message.
long step_in_hours(long steps, const std::vector<const void*>& objects,
                   const std::function<long(long)>& chunk);

// The check of Plant.step before an open-loop step: a command written into
// the mv view that is not finite is refused (ValueError naming the valve)
// before anything moves, as set_mv refuses it. `who` names the call.
void check_commands(const plantsim::Plant& p, const std::string& who);

// Runs change() (C++ only, no Python calls) with the GIL released once no
// other thread steps `objects`: a change never lands in the middle of
// another thread's steps.
void exclusive(const std::vector<const void*>& objects, const std::function<void()>& change);

// For a call that reports progress in steps: runs Python's signal handlers
// once every kStepsBetweenSignalChecks steps (the GIL taken briefly) and
// raises what they raise.
void check_signals_every_hour(long steps_done);

}  // namespace plantsim_python
