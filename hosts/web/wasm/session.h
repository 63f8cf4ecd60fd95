// One console session: the library's live session (plant, base controller,
// event log, trip rule) and the CSV rows the console records of it. The
// page, the command scripts and the tests all drive a plant through this one
// type, so a run in the browser and a native run of the same commands
// execute the same code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plantsim/alarms.h"
#include "plantsim/control.h"
#include "plantsim/events.h"
#include "plantsim/plant.h"
#include "plantsim/session.h"
#include "plantsim/signals.h"

namespace console {

// Snapshot files of earlier consoles, which still restore: a list of
// doubles, a format number, the session's step count, the plant's time,
// state, measurements, valve commands and packed state, the controller's
// packed situation and the plant's trip status; then (format 2) the number
// of log entries and kLogValues values per entry. Format 3 (a log that had
// dropped entries) has the number of dropped entries between the count and
// the entries; format 1 has no log (it restores with an empty one).
constexpr int kTripValues = 3;  // tripped, first_time, first_limits
constexpr int kSnapshotFixed = 3 + plantsim::kStateCount + plantsim::kMeasCount +
                               plantsim::kValveCount + plantsim::kPackedCount +
                               plantsim::kControllerPackedCount + kTripValues;
// time_h, step, source (1 console, 2 script), kind, item, old value, new value
constexpr int kLogValues = 7;
// The most values restore_values reads (snapshots of older consoles held
// more entries: the last kLogKept of them are kept).
constexpr long kSnapshotReadMax = 1L << 20;

// Where the console's changes come from, as the event log names them: the
// page, a command script, the plant's alarms, and a lesson's scenario file.
constexpr const char* kPageSource = "console";
constexpr const char* kScriptSource = "script";
constexpr const char* kAlarmSource = "plant";
constexpr const char* kLessonSource = "scenario";

// A trip, a failure or a refused request of the present run: events the
// session's log does not keep, noted after its first `after` entries.
struct Noted {
  std::int64_t after = 0;  // the log's count (entries since the start) when it happened
  plantsim::Event event;
};

struct Session {
  plantsim::Session live;     // plant, controller, event log and trip rule
  std::vector<double> rows;   // recorded CSV rows, kCsvWidth values each
  plantsim::AlarmWatch alarms;  // pre-alarms and saturated valves, raised and acknowledged
  // The runs that ended in a reset, each closed by its reset line, oldest
  // first: the last plantsim::kLogKept of them, so that the log tells
  // what happened before a reset too.
  std::vector<plantsim::Event> ended;
  std::vector<Noted> noted;   // the present run's trips, failures and refusals
};

// Every event the console keeps, oldest first: the runs that ended, then
// the present run's log with its noted events in their places. The same
// rows as the events file of `plantsim run --events` (plantsim/events.h).
std::vector<plantsim::Event> events(const Session& s);

// A change from the page or a script (plantsim::Session's set_ calls); a
// refused one throws std::invalid_argument, changes nothing and is noted
// with the reason (result "refused: <the reason>").
void change(Session& s, plantsim::ChangeKind kind, int item, double value, const std::string& source);

// Up to n steps under the session's trip rule (plantsim::Session::step),
// the alarms watched after every step: each one raised or cleared goes
// into the log at the step it happened.
plantsim::StepReport step(Session& s, long n);
// Acknowledges alarm a (plantsim::acknowledge_alarm) from source.
void acknowledge(Session& s, int a, const std::string& source);

// The size of disturbance flag k and the two noise scales, by the
// library's checks (plant_options.h); a refused value throws
// std::invalid_argument and changes nothing.
void set_intensity(Session& s, int flag, double size);
void set_noise(Session& s, double meas_scale, double analyzer_scale);

// The console records the run files' default groups (meas, mv): rows of
// kCsvWidth values, time first.
constexpr int kCsvWidth = 1 + plantsim::kMeasCount + plantsim::kValveCount;
plantsim::Layout csv_layout();

// Base case at time 0 with the controller started on it (bumpless).
void start(Session& s);
// start with the generator's seed set to `seed`; a seed the plant refuses
// throws std::invalid_argument and leaves the session alone. The run that
// ended goes into s.ended, closed by a reset line from `source`.
void reset(Session& s, double seed, const std::string& source = kPageSource);
// The seed of a session that has taken no step and logged nothing yet (as
// reset does); later it throws, for the seed acts only from the start.
void set_seed(Session& s, double seed);
// The controller variant (plantsim/controller_variant.h: "LOOP.PARAMETER=VALUE,...")
// of a session that has taken no step and logged nothing yet, on top of
// the one it has; later it throws, for a variant acts only from the start.
void set_controller(Session& s, const std::string& settings);

// Snapshot and restore of the whole session, its log included: the
// library's session snapshot document (plantsim::snapshot_json). A restored
// snapshot keeps the console's present plant options, and the noise
// generator restarts from their seed. restore_text checks everything and
// throws std::invalid_argument with the library's message; on a throw the
// session is unchanged. restore_values takes an earlier console's file
// (format 1, 2 or 3 above, `count` doubles) the same way.
std::string snapshot_text(const Session& s);
void restore_text(Session& s, const std::string& text);
void restore_values(Session& s, const double* in, long count);

// The console's CSV: the same columns and number text as a run file.
// record_row keeps the present instant's row as numbers (formatting them
// costs more than the plant steps between rows); csv_text formats the
// header and every kept row.
std::string csv_header();
void append_csv_row(const Session& s, std::string& out);
void record_row(Session& s);
std::string csv_text(const Session& s);
// The elements 1..size of one of the library's arrays into out; returns the
// place after the last.
template <class Array>
double* put(double* out, const Array& a) {
  for (int k = 1; k <= Array::size; ++k) *out++ = a[k];
  return out;
}

// A whole number from a double (a script or a JavaScript number), by
// truncation toward zero; throws std::invalid_argument naming `what` when
// it is not finite or lies outside lo..hi.
long whole(double v, const char* what, long lo, long hi);

}  // namespace console
