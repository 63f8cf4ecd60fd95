// The module's interface for JavaScript: plain C functions over a session
// handle. Numbers cross as doubles; the calls that can fail return 0 on
// success and -1 on an error, whose message console_error gives. Readings
// come back through the session's output buffer, valid until the next call.
#include <exception>
#include <string>

#include "plantsim/names_json.h"
#include "script.h"
#include "session.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define CONSOLE_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define CONSOLE_EXPORT extern "C"
#endif

namespace {

constexpr int kOutCount = console::kSnapshotCount;  // the largest reading

struct Handle {
  console::Session session;
  double out[kOutCount];  // readings handed to JavaScript
  std::string text;       // text handed to JavaScript (CSV, JSON, script output)
  std::string error;      // message of the last failed call
};

template <class Call>
int guarded(Handle* h, Call call) {
  try {
    call();
    h->error.clear();
    return 0;
  } catch (const std::exception& e) {
    h->error = e.what();
    return -1;
  }
}

int whole_int(double v, const char* what) { return int(console::whole(v, what, -1, 99)); }

template <class Array>
double* copy_out(Handle* h, const Array& a) {
  console::put(h->out, a);
  return h->out;
}

}  // namespace

// Kinds of reading for console_read.
enum Reading {
  kMeas = 1, kValveCommands, kValvePositions, kStates, kLoopOutputs, kSetpoints,
  kLoopManual, kTrip, kFaults, kClock,
};

CONSOLE_EXPORT Handle* console_create() { return new Handle(); }
CONSOLE_EXPORT void console_destroy(Handle* h) { delete h; }
CONSOLE_EXPORT const char* console_error(Handle* h) { return h->error.c_str(); }
CONSOLE_EXPORT const char* console_names_json(Handle* h) {
  h->text = plantsim::names_json();
  return h->text.c_str();
}

CONSOLE_EXPORT int console_start(Handle* h) {
  return guarded(h, [&] { console::start(h->session); });
}
// Start with another seed; a refused seed leaves the session as it was.
CONSOLE_EXPORT int console_reset(Handle* h, double seed) {
  return guarded(h, [&] { console::reset(h->session, seed); });
}
CONSOLE_EXPORT int console_set_seed(Handle* h, double seed) {
  return guarded(h, [&] { h->session.plant.set_seed(seed); });
}
// Returns the steps taken (the run stops at a trip), or -1.
CONSOLE_EXPORT double console_run(Handle* h, double steps) {
  long taken = -1;
  guarded(h, [&] { taken = console::run(h->session, console::whole(steps, "step count", 0, 1L << 30)); });
  return double(taken);
}
CONSOLE_EXPORT int console_set_valve(Handle* h, double valve, double percent) {
  return guarded(h, [&] { console::set_valve(h->session, whole_int(valve, "valve"), percent); });
}
CONSOLE_EXPORT int console_set_manual(Handle* h, double loop, double manual) {
  console::Session& s = h->session;
  return guarded(h, [&] {
    plantsim::set_manual(s.params, s.control, whole_int(loop, "loop"), manual != 0);
  });
}
CONSOLE_EXPORT int console_set_setpoint(Handle* h, double k, double value) {
  console::Session& s = h->session;
  return guarded(h, [&] {
    plantsim::set_setpoint(s.params, s.control, whole_int(k, "setpoint"), value);
  });
}
CONSOLE_EXPORT int console_set_fault(Handle* h, double k, double on) {
  return guarded(h, [&] { h->session.plant.set_disturbance(whole_int(k, "fault"), on != 0); });
}

CONSOLE_EXPORT double* console_read(Handle* h, int kind) {
  const console::Session& s = h->session;
  switch (kind) {
    case kMeas: return copy_out(h, s.plant.meas());
    case kValveCommands: return copy_out(h, s.plant.mv());
    case kValvePositions:
      for (int k = 1; k <= plantsim::kValveCount; ++k) h->out[k - 1] = s.plant.valve_position(k);
      return h->out;
    case kStates: return copy_out(h, s.plant.state());
    case kLoopOutputs:
      for (int k = 1; k <= plantsim::kControllerLoopCount; ++k)
        h->out[k - 1] = s.control.loop[k - 1].output;
      return h->out;
    case kSetpoints:
      for (int k = 1; k <= plantsim::setpoint_count(); ++k)
        h->out[k - 1] = plantsim::setpoint(s.params, k);
      return h->out;
    case kLoopManual:
      for (int k = 1; k <= plantsim::kControllerLoopCount; ++k)
        h->out[k - 1] = plantsim::is_manual(s.control, k) ? 1 : 0;
      return h->out;
    case kTrip: {
      const plantsim::TripStatus& t = s.plant.trip();
      h->out[0] = t.tripped ? 1 : 0;
      h->out[1] = t.first_time;
      h->out[2] = t.first_limit();
      h->out[3] = t.limits;
      return h->out;
    }
    case kFaults:
      for (int k = 1; k <= plantsim::kFlagCount; ++k) h->out[k - 1] = s.plant.disturbance(k) ? 1 : 0;
      return h->out;
    case kClock:
      h->out[0] = s.plant.time();
      h->out[1] = double(s.steps);
      h->out[2] = s.plant.seed();
      return h->out;
    default: return nullptr;
  }
}

// Snapshot: console_snapshot fills the output buffer with
// console_snapshot_count() doubles. Restore reads that many from `values`
// (memory the caller allocated in the module).
CONSOLE_EXPORT int console_snapshot_count() { return console::kSnapshotCount; }
CONSOLE_EXPORT double* console_snapshot(Handle* h) {
  console::snapshot(h->session, h->out);
  return h->out;
}
CONSOLE_EXPORT int console_restore(Handle* h, const double* values, double count) {
  return guarded(h, [&] {
    console::restore(h->session, values, console::whole(count, "snapshot size", 0, 1L << 20));
  });
}

// The session's CSV: console_record_row keeps the present instant's row;
// console_csv gives the header and every row kept since the last start or
// restore.
CONSOLE_EXPORT void console_record_row(Handle* h) { console::record_row(h->session); }
CONSOLE_EXPORT const char* console_csv(Handle* h) {
  h->text = console::csv_text(h->session);
  return h->text.c_str();
}
// Runs a command script (script.h); null on an error.
CONSOLE_EXPORT const char* console_script(Handle* h, const char* script) {
  const int rc = guarded(h, [&] { h->text = console::run_script(h->session, script); });
  return rc == 0 ? h->text.c_str() : nullptr;
}
