// One live plant: a Plant, the base controller or none, the changes waiting
// for their step, a log of every change that took effect, and one trip rule.
// Every host that steps a plant (plantsim run and datasets through
// run_scenario, Python, the console, the control tools, a network server)
// steps it through advance() below or through a Session, never a loop of
// its own.
//
//   plantsim::Session s;                        // base case, controller on
//   s.set_fault(6, true, "console");            // acts from the next step
//   plantsim::StepReport r = s.step(3600);      // one hour, or up to a trip
//   if (r.tripped) ...                          // the session takes no step until reset()
//
// Rule for when a change acts: a change at step index n (scenario.h) is
// applied after n steps and before step n + 1. A change made now through a
// set_ call acts from the next step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "plantsim/control.h"
#include "plantsim/controller_variant.h"
#include "plantsim/plant.h"
#include "plantsim/plant_batch.h"

namespace plantsim {

// What a change changes.
enum class ChangeKind : std::int32_t {
  fault = 1,     // disturbance flag (item 1..20); value 1 on, 0 off
  setpoint = 2,  // controller setpoint (item 1..setpoint_count()); value in its unit
  valve = 3,     // valve command (item 1..12); percent. Closed loop: puts the loop that writes it in manual
  loop_mode = 4, // controller loop (item 1..loop_count()); value 1 manual, 0 automatic
  // Entries of the log only, never a change (alarms.h): an alarm raised
  // (old 0, new 1) or cleared (old 1, new 0), and an alarm acknowledged
  // (old 0, new 1); item 1..kAlarmCount.
  alarm = 5,
  acknowledge = 6,
};
// "fault", "setpoint", "valve", "loop_mode", "alarm", "acknowledge"
const char* change_kind_name(ChangeKind k);

// A change waiting for its step.
struct Change {
  long step = 0;          // step index: applied after this many steps since the start, before the next
  ChangeKind kind = ChangeKind::fault;  // what it changes
  int item = 0;           // flag, setpoint, valve or loop number (1-based)
  double value = 0;       // see ChangeKind
  std::string source;     // who asked: "scenario", "console", "python", a client address, ...
};

// A change that took effect, as the log keeps it.
struct LogEntry {
  double time_h = 0;      // h, plant time when it took effect
  std::int64_t step = 0;  // steps since the last start when it took effect (applied before the next)
  std::string source;     // as given with the change
  ChangeKind kind = ChangeKind::fault;  // what changed (a closed-loop valve change logs its loop's mode first)
  int item = 0;           // 1-based
  double old_value = 0;   // before, in the unit of the kind
  double new_value = 0;   // after
};

// How many entries of the event log a session keeps in memory: the latest
// ones. Older entries are dropped and counted (Session::log_dropped()), so
// a session that runs for weeks under a stream of writes holds at most
// this many (under 1 MB with short sources). A call never drops an entry it made itself: a
// host that keeps every entry (a record's events file) takes the new ones
// after each call, the last log_count() - (its own count) of log().
constexpr std::size_t kLogKept = 10000;

// How a call to step() ended.
struct StepReport {
  long steps = 0;         // steps taken by this call
  bool tripped = false;   // the plant has crossed an operating limit (in this call or before)
  bool tripped_now = false;  // the trip happened in this call
  // A reading (one of meas 1..41) is not finite: the model can no longer
  // be advanced (in this call or before). Not a trip: a NaN reading crosses
  // no limit, so the run loop stops on it instead.
  bool failed = false;
  bool failed_now = false;  // it happened in this call
  int failed_meas = 0;      // 1..41, the lowest measurement that is not finite; 0 when none
};

// The lowest-numbered measurement (1..41) of the plant that is not finite
// (NaN or an infinity), 0 when every reading is finite.
int nonfinite_reading(const Plant& p);

// How a session starts.
struct SessionOptions {
  bool closed_loop = true;              // false: no controller, the valve commands are held
  std::optional<std::uint32_t> seed;    // generator seed 1..4294967295; none: the base case's
  ControllerVariant controller;         // closed loop: tuning and open loops (default: the base design)
  PlantOptions plant;                   // intensities, noise scales, random streams (plant_options.h)
};

// The one step loop of the library: up to n steps (n >= 0), each a plant
// step and then, when c is not null, a controller update, with the changes
// of `pending` whose step index has come applied before each step (in
// order of step index, then of position). steps_before is how many steps
// the plant has taken since the start the step indices count from. Stops
// after the step in which the plant first trips or a reading turns non-
// finite (the controller is not updated on that step: it would refuse the
// reading), and takes no step at all when either has happened already. Applied changes are removed from pending
// (which is left sorted by step index) and every value they changed is
// appended to log when it is not null. A change that cannot be applied
// (unknown item, value out of range, a controller change in open loop)
// throws std::invalid_argument or std::out_of_range before anything of
// that step; the steps before it stand.
StepReport advance(Plant& p, Controller* c, long n, std::vector<Change>* pending = nullptr,
                   std::vector<LogEntry>* log = nullptr, std::int64_t steps_before = 0);

// What advance takes for one plant, as one run of several.
struct Run {
  Plant* plant = nullptr;              // a plant of its own
  Controller* controller = nullptr;    // of its own, or none (open loop)
  std::vector<Change>* pending = nullptr;  // of its own, or none
  std::vector<LogEntry>* log = nullptr;
  std::int64_t steps_before = 0;       // steps since the start of the run
  long steps = 0;                      // steps to take in this call, >= 0
};

// advance for several independent runs in one thread, their plant steps
// taken together in a PlantBatch (plant_batch.h): each run's plant,
// controller, pending changes, log and report come out bit for bit as
// advance on that run alone leaves them. A run leaves the batch after its
// steps, or at the step that trips it or leaves a reading that is not
// finite; the others go on. Bad runs (no plant, a negative count, a plant,
// controller or change list shared by two runs) throw
// std::invalid_argument naming the run, before anything changes.
std::vector<StepReport> advance_together(const std::vector<Run>& runs,
                                         const PlantBatch& batch = PlantBatch());

// A whole session as plain data, for hosts that keep or send it.
struct SessionSnapshot {
  SessionOptions options;       // as the session was started
  PlantSnapshot plant;          // the plant as it is
  ControllerParams params{};    // closed loop only
  ControllerState control{};    // closed loop only
  std::int64_t steps = 0;       // steps since the start
  std::vector<Change> pending;  // sorted by step index
  std::vector<LogEntry> log;    // oldest first: the entries the session kept
  std::int64_t log_dropped = 0; // entries dropped from the log before its first (kLogKept)
};

// The log as JSON: [{"time_h", "step", "source", "kind" (change_kind_name),
// "item", "old", "new"}, ...], oldest first.
std::string log_json(const std::deque<LogEntry>& log);

// A whole session snapshot as one JSON document ("format":
// "plant-session-snapshot", "version" 1; every member of SessionSnapshot,
// every double reading back to its bits), and back. snapshot_from_json
// checks the document's form (members, types, lengths) and throws
// std::invalid_argument naming the member ("snapshot: plant.state must be
// a list of 50, has 49"); Session::restore checks the values.
std::string snapshot_json(const SessionSnapshot& s);
SessionSnapshot snapshot_from_json(const std::string& text);

class Session {
 public:
  explicit Session(const SessionOptions& options = {});

  // Back to the start of the options (base case, controller started on it,
  // no changes pending, the log emptied). A new seed may be given.
  void reset();
  void reset(const SessionOptions& options);

  // Up to n steps (n >= 0) under the trip rule: a call stops after the
  // step that trips, and after a trip no step is taken until reset(): the
  // report says so (steps 0, tripped true, tripped_now false). The same
  // holds after a step that left a reading non-finite (failed).
  StepReport step(long n);

  // Changes now (acting from the next step), checked first: a bad item or
  // value throws std::invalid_argument or std::out_of_range with the
  // library's message, and nothing changes. Each one that changes a value
  // goes into the log with its source.
  void set_fault(int flag, bool on, const std::string& source);
  void set_setpoint(int k, double value, const std::string& source);  // closed loop only
  void set_valve(int k, double percent, const std::string& source);   // 0..100
  void set_loop_mode(int loop, bool manual, const std::string& source);  // closed loop only
  // New plant options (plant_options.h), checked first, acting from the
  // next step and kept for the next reset; not a change of the log.
  void set_plant_options(const PlantOptions& options);
  // An alarm or acknowledge entry (ChangeKind 5, 6) of the log at the
  // present step, which changes nothing of the plant (alarms.h keeps the
  // alarms' state): a bad kind, item or value throws std::invalid_argument.
  void log_alarm(ChangeKind kind, int item, double old_value, double new_value, const std::string& source);
  // A change at a later step (step >= steps(): applied after that many
  // steps since the start), checked when scheduled.
  void schedule(const Change& c);
  // The checks of the set_ calls and of schedule (its step aside) on c,
  // which changes nothing and copies nothing: a host checks a batch of
  // changes whole before it makes the first.
  void check(const Change& c) const;

  const Plant& plant() const { return plant_; }
  const Controller* controller() const { return controller_ ? &*controller_ : nullptr; }
  bool closed_loop() const { return bool(controller_); }
  std::int64_t steps() const { return steps_; }    // since the last start
  double time() const { return plant_.time(); }     // h
  bool tripped() const { return plant_.trip().tripped; }
  int failed_reading() const { return nonfinite_reading(plant_); }  // 0 while every reading is finite
  // The event log: the last kLogKept entries (and every entry of the last
  // call, should it have made more), oldest first.
  const std::deque<LogEntry>& log() const { return log_; }
  std::int64_t log_dropped() const { return log_dropped_; }  // entries dropped since the last start
  std::int64_t log_count() const { return log_dropped_ + std::int64_t(log_.size()); }  // entries since the last start
  const std::vector<Change>& pending() const { return pending_; }
  const SessionOptions& options() const { return options_; }

  // The whole session as plain data, and back. restore checks everything
  // first (the plant's restore, the controller's unpack, the log's kinds
  // and items); on a throw the session is unchanged. A log longer than
  // kLogKept keeps its last kLogKept entries, the others counted dropped.
  SessionSnapshot snapshot() const;
  void restore(const SessionSnapshot& snap);

 private:
  void apply_now(const Change& change);
  // Appends a call's new entries to the log, then drops the oldest beyond
  // kLogKept (none of the call's own).
  void keep(std::vector<LogEntry>& fresh);

  SessionOptions options_;
  Plant plant_;
  std::optional<Controller> controller_;
  std::int64_t steps_ = 0;
  std::vector<Change> pending_;
  std::deque<LogEntry> log_;
  std::int64_t log_dropped_ = 0;  // entries dropped from the front of log_ since the start
};


}  // namespace plantsim
