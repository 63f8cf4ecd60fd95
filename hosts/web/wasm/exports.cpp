// The module's interface for JavaScript: plain C functions over a session
// handle. Numbers cross as doubles; the calls that can fail return 0 on
// success and -1 on an error, whose message console_error gives. Readings
// come back through the session's output buffer, valid until the next call.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "lesson.h"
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

constexpr int kOutCount = plantsim::kStateCount;  // the largest reading but a snapshot

struct Handle {
  console::Session session;
  console::Lesson lesson;  // the lesson loaded last (steps 0: none)
  std::vector<double> out = std::vector<double>(kOutCount);  // readings handed to JavaScript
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
  console::put(h->out.data(), a);
  return h->out.data();
}

const plantsim::Controller& controller(const Handle* h) { return *h->session.live.controller(); }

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
// Before the first step only (console::set_seed).
CONSOLE_EXPORT int console_set_seed(Handle* h, double seed) {
  return guarded(h, [&] { console::set_seed(h->session, seed); });
}
// Up to `steps` steps under the session's trip rule; returns the steps
// taken, or -1. Whether the plant tripped is console_tripped's to say.
CONSOLE_EXPORT double console_run(Handle* h, double steps) {
  long taken = -1;
  guarded(h, [&] {
    taken = console::step(h->session, console::whole(steps, "step count", 0, 1L << 30)).steps;
  });
  return double(taken);
}
// 1 when the plant has tripped: the session takes no step until a reset.
CONSOLE_EXPORT int console_tripped(Handle* h) { return h->session.live.tripped() ? 1 : 0; }
// Valve commands by hand: the loop that writes the valve goes to manual.
CONSOLE_EXPORT int console_set_valve(Handle* h, double valve, double percent) {
  return guarded(h, [&] {
    console::change(h->session, plantsim::ChangeKind::valve, whole_int(valve, "valve"), percent, console::kPageSource);
  });
}
CONSOLE_EXPORT int console_set_manual(Handle* h, double loop, double manual) {
  return guarded(h, [&] {
    console::change(h->session, plantsim::ChangeKind::loop_mode, whole_int(loop, "loop"), manual != 0, console::kPageSource);
  });
}
CONSOLE_EXPORT int console_set_setpoint(Handle* h, double k, double value) {
  return guarded(h, [&] {
    console::change(h->session, plantsim::ChangeKind::setpoint, whole_int(k, "setpoint"), value, console::kPageSource);
  });
}
CONSOLE_EXPORT int console_set_fault(Handle* h, double k, double on) {
  return guarded(h, [&] {
    console::change(h->session, plantsim::ChangeKind::fault, whole_int(k, "fault"), on != 0, console::kPageSource);
  });
}
// The event log: how many entries it has had since the start (the page
// asks for the entries again when this moves), how many of them it
// dropped (it keeps the last plantsim::kLogKept), and the entries kept as
// JSON (plantsim::log_json).
CONSOLE_EXPORT double console_log_count(Handle* h) { return double(h->session.live.log_count()); }
CONSOLE_EXPORT double console_log_dropped(Handle* h) { return double(h->session.live.log_dropped()); }
CONSOLE_EXPORT const char* console_log_json(Handle* h) {
  h->text = plantsim::log_json(h->session.live.log());
  return h->text.c_str();
}
// Every event the console keeps (console::events: the runs that ended in a
// reset, then the present one, its trips and refused requests in their
// places), as JSON for the page's log and as the events file
// (plantsim::events_csv, the columns of plantsim run --events).
// console_events_count moves whenever an event beside the present log's
// comes (a trip, a refusal, a reset): the page then asks again.
CONSOLE_EXPORT double console_events_count(Handle* h) {
  return double(h->session.ended.size() + h->session.noted.size());
}
CONSOLE_EXPORT const char* console_events_json(Handle* h) {
  h->text = plantsim::events_json(console::events(h->session));
  return h->text.c_str();
}
CONSOLE_EXPORT const char* console_events_csv(Handle* h) {
  h->text = plantsim::events_csv(console::events(h->session));
  return h->text.c_str();
}

// The size of disturbance k (plant_options.h), and the two noise scales;
// a refused value leaves the options as they were.
CONSOLE_EXPORT int console_set_intensity(Handle* h, double k, double size) {
  return guarded(h, [&] { console::set_intensity(h->session, whole_int(k, "fault"), size); });
}
CONSOLE_EXPORT int console_set_noise(Handle* h, double meas_scale, double analyzer_scale) {
  return guarded(h, [&] { console::set_noise(h->session, meas_scale, analyzer_scale); });
}

CONSOLE_EXPORT double* console_read(Handle* h, int kind) {
  const plantsim::Plant& p = h->session.live.plant();
  double* out = h->out.data();
  switch (kind) {
    case kMeas: return copy_out(h, p.meas());
    case kValveCommands: return copy_out(h, p.mv());
    case kValvePositions:
      for (int k = 1; k <= plantsim::kValveCount; ++k) out[k - 1] = p.valve_position(k);
      return out;
    case kStates: return copy_out(h, p.state());
    case kLoopOutputs:
      for (int k = 1; k <= plantsim::kControllerLoopCount; ++k)
        out[k - 1] = controller(h).state().loop[k - 1].output;
      return out;
    case kSetpoints:
      for (int k = 1; k <= plantsim::setpoint_count(); ++k) out[k - 1] = controller(h).setpoint(k);
      return out;
    case kLoopManual:
      for (int k = 1; k <= plantsim::kControllerLoopCount; ++k)
        out[k - 1] = controller(h).is_manual(k) ? 1 : 0;
      return out;
    case kTrip: {
      const plantsim::TripStatus& t = p.trip();
      out[0] = t.tripped ? 1 : 0;
      out[1] = t.first_time;
      out[2] = t.first_limit();
      out[3] = t.limits;
      return out;
    }
    case kFaults:
      for (int k = 1; k <= plantsim::kFlagCount; ++k) out[k - 1] = p.disturbance(k) ? 1 : 0;
      return out;
    case kClock:
      out[0] = p.time();
      out[1] = double(h->session.live.steps());
      out[2] = p.seed();
      return out;
    default: return nullptr;
  }
}

// Snapshot: console_snapshot gives the session as the library's snapshot
// document (JSON text). console_restore takes such a document of `length`
// bytes; console_restore_values an earlier console's snapshot of `count`
// values (memory the caller allocated in the module).
CONSOLE_EXPORT const char* console_snapshot(Handle* h) {
  h->text = console::snapshot_text(h->session);
  return h->text.c_str();
}
CONSOLE_EXPORT int console_restore(Handle* h, const char* text, double length) {
  return guarded(h, [&] {
    console::restore_text(h->session, std::string(text, size_t(console::whole(length, "snapshot length", 0, 1L << 30))));
  });
}
CONSOLE_EXPORT int console_restore_values(Handle* h, const double* values, double count) {
  return guarded(h, [&] {
    console::restore_values(h->session, values, console::whole(count, "snapshot size", 0, console::kSnapshotReadMax));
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
// Runs a command script (script.h) of `length` bytes, NULs included; null
// on an error.
CONSOLE_EXPORT const char* console_script(Handle* h, const char* script, double length) {
  const int rc = guarded(h, [&] {
    h->text = console::run_script(h->session, std::string(script, size_t(console::whole(length, "script length", 0, 1L << 30))));
  });
  return rc == 0 ? h->text.c_str() : nullptr;
}

// Alarms (plantsim/alarms.h): the alarms raised and those acknowledged, as
// two bit masks (bit a - 1 for alarm a) in the output buffer; acknowledging
// one that is not raised, or is acknowledged already, fails.
CONSOLE_EXPORT double* console_alarms(Handle* h) {
  h->out[0] = h->session.alarms.raised;
  h->out[1] = h->session.alarms.acknowledged;
  return h->out.data();
}
CONSOLE_EXPORT int console_acknowledge(Handle* h, double a) {
  return guarded(h, [&] { console::acknowledge(h->session, whole_int(a, "alarm"), console::kPageSource); });
}

// Lessons (lesson.h): a scenario file's text of `length` bytes, named
// `name` in messages, loaded into the session; console_lesson_json gives
// the lesson loaded (its length, CSV interval and notes).
CONSOLE_EXPORT int console_load_lesson(Handle* h, const char* text, double length, const char* name) {
  return guarded(h, [&] {
    const std::string t(text, size_t(console::whole(length, "lesson length", 0, 1L << 30)));
    console::load_lesson(h->session, h->lesson, t, name);
  });
}
CONSOLE_EXPORT const char* console_lesson_json(Handle* h) {
  h->text = console::lesson_json(h->lesson);
  return h->text.c_str();
}
