/*
 * Drives the console's one session: changes and steps go to the library session in s.live, while
 * the console keeps beside it what that session does not hold. Refusals, trips and failures are
 * noted with the log's count at that moment, which lets events() merge them into the log in order.
 * Each operation that replaces the run (start, reset, restore) must also clear or refill rows,
 * alarms, ended and noted, since they describe the run being left. Input is checked on copies or
 * before the first write, so a throw leaves the session as it was, apart from the note a refused
 * change adds. CSV rows are stored as plain doubles and become text only when asked for.
 */
#include "session.h"

#include <cmath>
#include <stdexcept>

#include "plantsim/number_text.h"

namespace console {

namespace {

// Tried on a throwaway plant, so a refused seed throws before reset() has touched the session.
std::uint32_t checked_seed(double seed) {
  plantsim::Plant probe;  // the plant's own check of the seed, with its message
  probe.set_seed(seed);
  return std::uint32_t(probe.seed());  // a whole number in 1..2^32-1: exact
}

// Indexed by the source number of a snapshot file less one: 1 is the page, 2 a script. The order
// is part of the file format.
const char* const kSources[] = {kPageSource, kScriptSource};

// Messages count from 1: index 0 is reported as "snapshot element 1".
std::string element(long i) { return "snapshot element " + std::to_string(i + 1); }

// A whole number in lo..hi at element i, checked before the conversion.
std::int64_t whole_at(const double* in, long i, double lo, double hi, const char* what) {
  const double v = in[i];
  // Written as a negated range so that NaN, which fails every comparison, is refused too. The
  // range must be tested before the cast below, because converting a double that does not fit the
  // integer type is undefined.
  if (!(v >= lo && v <= hi) || v != std::trunc(v))
    throw std::invalid_argument(element(i) + " (" + what + ") is not a whole number " +
                                std::to_string(std::int64_t(lo)) + ".." +
                                std::to_string(std::int64_t(hi)));
  return std::int64_t(v);
}

constexpr double kMaxWhole = 9007199254740992.0;  // 2^53: every whole double up to it

}  // namespace

void start(Session& s) {
  s.live.reset(plantsim::SessionOptions{});
  s.rows.clear();
  s.alarms = plantsim::AlarmWatch{};
  s.ended.clear();
  s.noted.clear();
}

// The old run's events are gathered before live.reset(), which starts a new log. Of the old
// options only the controller settings are carried over; the rest, apart from the seed, return to
// their defaults.
void reset(Session& s, double seed, const std::string& source) {
  plantsim::SessionOptions o;
  o.seed = checked_seed(seed);
  o.controller = s.live.options().controller;
  std::vector<plantsim::Event> story = events(s);
  story.push_back(plantsim::reset_event(s.live.time(), s.live.steps(), source));
  // Drops from the front, so the newest events and the reset line just added stay: three events
  // over the limit lose the three oldest.
  if (story.size() > plantsim::kLogKept) story.erase(story.begin(), story.end() - plantsim::kLogKept);
  s.live.reset(o);
  s.rows.clear();
  s.alarms = plantsim::AlarmWatch{};
  s.ended = std::move(story);
  s.noted.clear();
}

// Merges two ordered lists. With 5 entries dropped, the first kept entry is the sixth of the run;
// an event noted after 6 waits while at is 5, then goes in between the sixth and the seventh.
// Events noted among the dropped entries come before the first kept one.
std::vector<plantsim::Event> events(const Session& s) {
  std::vector<plantsim::Event> out = s.ended;
  std::int64_t at = s.live.log_dropped();  // the log's count before its first kept entry
  auto noted = s.noted.begin();
  for (const plantsim::LogEntry& e : s.live.log()) {
    for (; noted != s.noted.end() && noted->after <= at; ++noted) out.push_back(noted->event);
    out.push_back(plantsim::event_of(e));
    ++at;
  }
  // What was noted after the last log entry has no entry to come before, so it is added here.
  for (; noted != s.noted.end(); ++noted) out.push_back(noted->event);
  return out;
}

namespace {

// The value a change of `kind` on `item` would replace, when item is one.
bool present_value(const plantsim::Session& live, plantsim::ChangeKind kind, int item, double& value) {
  // May be null; setpoints and loop modes then have no present value, while faults and valves
  // still do.
  const plantsim::Controller* c = live.controller();
  switch (kind) {
    case plantsim::ChangeKind::fault:
      if (item < 1 || item > plantsim::kFlagCount) return false;
      value = live.plant().disturbance(item) ? 1 : 0;
      return true;
    case plantsim::ChangeKind::valve:
      if (item < 1 || item > plantsim::kValveCount) return false;
      value = live.plant().mv()[item];
      return true;
    case plantsim::ChangeKind::setpoint:
      if (!c || item < 1 || item > plantsim::setpoint_count()) return false;
      value = c->setpoint(item);
      return true;
    case plantsim::ChangeKind::loop_mode:
      if (!c || item < 1 || item > plantsim::kControllerLoopCount) return false;
      value = c->is_manual(item) ? 1 : 0;
      return true;
    default: return false;
  }
}

void note(Session& s, const plantsim::Event& e) { s.noted.push_back({s.live.log_count(), e}); }

}  // namespace

// The unsupported kind throws inside the try as well, so it is noted like any refusal by the
// library. The exception is rethrown unchanged after the note, and the caller still sees the
// original message.
void change(Session& s, plantsim::ChangeKind kind, int item, double value, const std::string& source) {
  try {
    switch (kind) {
      case plantsim::ChangeKind::fault: s.live.set_fault(item, value != 0, source); return;
      case plantsim::ChangeKind::setpoint: s.live.set_setpoint(item, value, source); return;
      case plantsim::ChangeKind::valve: s.live.set_valve(item, value, source); return;
      case plantsim::ChangeKind::loop_mode: s.live.set_loop_mode(item, value != 0, source); return;
      default: throw std::invalid_argument("the console changes faults, setpoints, valves and loop modes only");
    }
  } catch (const std::invalid_argument& e) {
    plantsim::Change c;
    c.kind = kind;
    c.item = item;
    c.value = value;
    c.source = source;
    double old = 0;
    const bool has_old = present_value(s.live, kind, item, old);
    plantsim::Event refused = plantsim::refused_event(c, s.live.time(), s.live.steps(), old, e.what());
    // Tells a real old value of 0 from an item that does not exist or has no value.
    refused.has_old = has_old;
    note(s, refused);
    throw;
  }
}

// Steps are taken one at a time because alarms must be watched after each; a single call for n
// steps would date an alarm at the end of the batch. The counts add up, the _now flags stay set
// once seen, and the other fields follow the last step.
plantsim::StepReport step(Session& s, long n) {
  plantsim::StepReport total = s.live.step(0);  // the trip rule's answer when no step is taken
  for (long i = 0; i < n; ++i) {
    const plantsim::StepReport r = s.live.step(1);
    // The trip's evaluation came before the step's alarms.
    if (r.failed_now) note(s, plantsim::failed_event(s.live.plant(), s.live.steps(), r.failed_meas));
    if (r.tripped_now) note(s, plantsim::trip_event(s.live.plant(), s.live.steps()));
    // A call that took no step leaves the plant as it was, so there is nothing new to watch.
    if (r.steps) plantsim::watch_alarms(s.live, s.alarms, kAlarmSource);
    total.steps += r.steps;
    total.tripped = r.tripped, total.failed = r.failed, total.failed_meas = r.failed_meas;
    total.tripped_now = total.tripped_now || r.tripped_now;
    total.failed_now = total.failed_now || r.failed_now;
    if (r.tripped || r.failed) break;
  }
  return total;
}

void acknowledge(Session& s, int a, const std::string& source) {
  plantsim::acknowledge_alarm(s.live, s.alarms, a, source);
}

void set_intensity(Session& s, int flag, double size) {
  plantsim::PlantOptions o = s.live.plant().options();
  // Called only for its throw: it must come before flag is used as an index into o.intensity
  // below.
  plantsim::disturbance(flag);  // 1..20, with the library's message
  plantsim::check_intensity(flag, size, ("intensity of fault " + std::to_string(flag)).c_str());
  o.intensity[flag] = size;
  s.live.set_plant_options(o);
}

void set_noise(Session& s, double meas_scale, double analyzer_scale) {
  plantsim::PlantOptions o = s.live.plant().options();
  o.meas_noise_scale = meas_scale;
  o.analyzer_noise_scale = analyzer_scale;
  s.live.set_plant_options(o);
}

void set_seed(Session& s, double seed) {
  if (s.live.steps() != 0 || !s.live.log().empty())
    throw std::invalid_argument("the seed acts from the start: reset with it instead");
  // reset() clears the recorded rows, but choosing a seed before the first step should not lose
  // rows already recorded at time 0, so they are put back.
  const std::vector<double> rows = s.rows;
  reset(s, seed);
  s.rows = rows;
}

void set_controller(Session& s, const std::string& settings) {
  if (s.live.steps() != 0 || !s.live.log().empty())
    throw std::invalid_argument("the controller variant acts from the start: give it before the first step");
  // Starts from the present options, so new settings add to earlier ones and the seed stays. Both
  // checks work on this copy, before the session is reset.
  plantsim::SessionOptions o = s.live.options();
  plantsim::set_controller_settings(o.controller, settings);
  plantsim::check_controller_variant(o.controller);
  const std::vector<double> rows = s.rows;
  s.live.reset(o);
  s.rows = rows;
}

namespace {

// The console's rule for a restored snapshot, then the session's own checks.
void restore_snapshot(Session& s, plantsim::SessionSnapshot snap) {
  // The console's plant options (intensities, noise scales) stay as they
  // are set, and the noise generator restarts from their seed.
  snap.options.plant = s.live.options().plant;
  snap.plant.options = snap.options.plant;
  snap.plant.noise_state = double(snap.plant.options.noise_seed);
  // Must come before the clearing below; otherwise a refused snapshot would lose the rows and
  // events of the run that goes on.
  s.live.restore(snap);  // checks the rest; on a throw the session is unchanged
  s.rows.clear();
  s.alarms = plantsim::AlarmWatch{};
  s.ended.clear();  // the snapshot's own log is the story from here
  s.noted.clear();  // raised again, and logged, at the next step
}

}  // namespace

std::string snapshot_text(const Session& s) { return plantsim::snapshot_json(s.live.snapshot()); }

void restore_text(Session& s, const std::string& text) { restore_snapshot(s, plantsim::snapshot_from_json(text)); }

// Works in two passes: the length and format are settled first, then the values are copied into a
// SessionSnapshot, and the session itself changes only in restore_snapshot() at the end.
void restore_values(Session& s, const double* in, long count) {
  const std::string sizes = "a console snapshot has exactly " + std::to_string(kSnapshotFixed) +
                            " values (format 1), or " + std::to_string(kSnapshotFixed + 1) + " and " +
                            std::to_string(kLogValues) + " per log entry (format 2; format 3: " +
                            std::to_string(kSnapshotFixed + 2) + " and as many)";
  // Every fixed element, the trip values at the end included, can be read without a further length
  // check once this has passed.
  if (count < kSnapshotFixed)
    throw std::invalid_argument("snapshot of " + std::to_string(count) + " values: " + sizes);
  for (long i = 0; i < count; ++i)
    if (!std::isfinite(in[i])) throw std::invalid_argument(element(i) + " is not a finite number");
  if (in[0] != 1.0 && in[0] != 2.0 && in[0] != 3.0)
    throw std::invalid_argument(element(0) + " (format) is not 1, 2 or 3: not a console snapshot");
  const bool with_log = in[0] != 1.0;
  const long head = kSnapshotFixed + (in[0] == 3.0 ? 2 : 1);  // values before the first entry
  long entries = 0;
  std::int64_t dropped = 0;
  // Read only if the file is long enough to hold it. A format 2 file that stops short keeps 0
  // entries and fails the length test below. The limit of count keeps the multiplication there
  // small.
  if (with_log && count > kSnapshotFixed)
    entries = long(whole_at(in, kSnapshotFixed, 0, double(count), "log entry count"));
  if (in[0] == 3.0 && count > kSnapshotFixed + 1)
    dropped = whole_at(in, kSnapshotFixed + 1, 1, kMaxWhole, "dropped log entry count");
  // For example, format 3 with 2 entries needs kSnapshotFixed + 2 + 14 values.
  const long expected = with_log ? head + kLogValues * entries : kSnapshotFixed;
  if (count != expected)
    throw std::invalid_argument("snapshot of " + std::to_string(count) + " values: " + sizes);

  plantsim::SessionSnapshot snap;
  snap.steps = whole_at(in, 1, 0, kMaxWhole, "step count");
  const long trip_at = kSnapshotFixed - kTripValues;
  if (in[trip_at] != 0.0 && in[trip_at] != 1.0)
    throw std::invalid_argument(element(trip_at) + " (tripped) is neither 0 nor 1");
  const std::int64_t limits = whole_at(in, trip_at + 2, 0, 255, "first limits");

  const double* c = in + 3 + plantsim::kStateCount + plantsim::kMeasCount + plantsim::kValveCount +
                    plantsim::kPackedCount;
  plantsim::unpack_controller(snap.params, snap.control, c);

  plantsim::PlantSnapshot& plant = snap.plant;
  // Walks the file in its stored order, so these loops must not be rearranged; p ends where c, the
  // controller's part, begins.
  const double* p = in + 2;
  plant.time_h = *p++;
  for (int k = 1; k <= plantsim::kStateCount; ++k) plant.state[k] = *p++;
  for (int k = 1; k <= plantsim::kMeasCount; ++k) plant.meas[k] = *p++;
  for (int k = 1; k <= plantsim::kValveCount; ++k) plant.mv[k] = *p++;
  for (int k = 1; k <= plantsim::kPackedCount; ++k) plant.packed[k] = *p++;
  plant.trip.tripped = in[trip_at] == 1.0;
  plant.trip.first_time = in[trip_at + 1];
  plant.trip.first_limits = std::uint32_t(limits);
  // The files hold no limits of the last evaluation: a session takes no
  // step after its trip, so they are the first limits (none before a trip).
  plant.trip.limits = plant.trip.first_limits;

  // The seed a reset of the restored session starts from, when it is one.
  const double seed = plant.packed[plantsim::kSeedElement];
  // A value that is no valid seed is not an error here: the option just keeps its default.
  if (seed >= 1 && seed <= 4294967295.0 && seed == std::trunc(seed))
    snap.options.seed = std::uint32_t(seed);

  snap.log_dropped = dropped;
  for (long e = 0; e < entries; ++e) {
    const long at = head + e * kLogValues;
    plantsim::LogEntry entry;
    entry.time_h = in[at];
    entry.step = whole_at(in, at + 1, 0, kMaxWhole, "log step");
    entry.source = kSources[whole_at(in, at + 2, 1, 2, "log source") - 1];
    // The cast relies on the numbers of ChangeKind matching those in the files.
    entry.kind = plantsim::ChangeKind(whole_at(in, at + 3, 1, 4, "log kind"));
    entry.item = int(whole_at(in, at + 4, 1, 99, "log item"));
    entry.old_value = in[at + 5];
    entry.new_value = in[at + 6];
    snap.log.push_back(entry);
  }
  restore_snapshot(s, snap);
}

// The range is tested before truncation: with hi 20, 19.9 gives 19 but 20.5 is refused. NaN fails
// the comparison and is refused as well.
long whole(double v, const char* what, long lo, long hi) {
  if (!(v >= double(lo) && v <= double(hi)))
    throw std::invalid_argument(std::string(what) + " must be a number from " + std::to_string(lo) +
                                " to " + std::to_string(hi));
  return long(std::trunc(v));
}

plantsim::Layout csv_layout() { return plantsim::make_layout(plantsim::GroupSet::defaults(), true); }

std::string csv_header() {
  std::string h = "time_h";
  for (const plantsim::GroupLayout& g : csv_layout().groups)
    for (const plantsim::Column& c : g.columns) h += "," + c.key;
  return h + '\n';
}

namespace {

void append_row(const double* row, std::string& out) {
  for (int i = 0; i < kCsvWidth; ++i) {
    if (i) out += ',';
    plantsim::append_number(out, row[i]);
  }
  out += '\n';
}

// In the order of csv_layout(): time, meas, mv.
void present_row(const Session& s, double* row) {
  *row++ = s.live.time();
  row = put(row, s.live.plant().meas());
  put(row, s.live.plant().mv());
}

}  // namespace

void append_csv_row(const Session& s, std::string& out) {
  double row[kCsvWidth];
  present_row(s, row);
  append_row(row, out);
}

void record_row(Session& s) {
  s.rows.resize(s.rows.size() + kCsvWidth);
  // The address is taken after resize(), which may move the buffer.
  present_row(s, s.rows.data() + s.rows.size() - kCsvWidth);
}

std::string csv_text(const Session& s) {
  std::string out = csv_header();
  // Relies on rows holding whole rows only, as record_row() adds exactly kCsvWidth values at a
  // time.
  for (std::size_t i = 0; i < s.rows.size(); i += kCsvWidth) append_row(s.rows.data() + i, out);
  return out;
}

}  // namespace console
