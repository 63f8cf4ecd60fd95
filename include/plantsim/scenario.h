// One run of the plant: how long, how it is sampled, which seed, open or
// closed loop, when which disturbance flags, setpoints, valve commands and
// loop modes change, and which signal groups are recorded. Read from a TOML file, from the command line,
// or filled in by a program; run by run_scenario (run.h).
//
// Times are hours of model time. The plant steps one second at a time, so a
// time T becomes the whole step index ceil(T * 3600), a value within 1e-6 s
// of a whole number counting as that number. A change at step index n acts
// from step n + 1 on, the first step that starts at or after T: `6@1` sets
// flag 6 before step 3601. Whole steps keep schedules free of drift.
// Changes at the same step act in the order faults (onset, then end),
// setpoints, valves, loop modes, each list in its own order.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plantsim/controller_variant.h"
#include "plantsim/plant_options.h"
#include "plantsim/signals.h"

namespace plantsim {

// A disturbance flag switched on at onset_h and, if end_h is given, off again then.
struct FaultChange {
  int flag = 0;                 // 1..20 (names.h)
  double onset_h = 0;           // h, >= 0
  std::optional<double> end_h;  // h, > onset_h; none: on to the end of the run
};

// A controller setpoint moved to a new value at time_h.
struct SetpointChange {
  std::string key;    // setpoint key from the controller's table
  double value = 0;   // in the setpoint's unit
  double time_h = 0;  // h, >= 0
};

// A valve command written at time_h. Closed loop, the loop that writes the
// valve goes to manual then (and stays there unless a loop-mode change
// returns it); open loop, the command is held from then on.
struct ValveChange {
  int valve = 0;          // 1..12 (names.h)
  double percent = 0;     // %, 0..100
  double time_h = 0;      // h, >= 0
};

// A controller loop put in manual (output held) or back in automatic
// (bumpless, from the output it finds) at time_h.
struct LoopModeChange {
  int loop = 0;           // 1..loop_count() (control.h)
  bool manual = true;     // true: manual; false: automatic
  double time_h = 0;      // h, >= 0
};

// The note of one event of a scenario file (its `note` key): a text for a
// student, shown when the event acts (a fault's at its onset).
struct ScenarioNote {
  std::string event;  // the event's key as the file has it: "faults[2]", "valves[1]"
  double time_h = 0;  // h, the event's time
  std::string text;   // as the file gives it, at most kMaxNoteBytes
};
constexpr size_t kMaxNoteBytes = 4000;  // bytes of one note's text

struct Scenario {
  double hours = 0;                      // h of model time to run, > 0
  long sample_s = 60;                    // s of model time between recorded rows, >= 1
  std::optional<std::uint32_t> seed;     // generator seed 1..4294967295; none: the base case's
  bool closed_loop = true;               // false: the valve commands are held (open loop)
  std::vector<FaultChange> faults;       // any order; several may overlap
  std::vector<SetpointChange> setpoints; // closed loop only
  std::vector<ValveChange> valves;       // any order
  std::vector<LoopModeChange> loop_modes;  // closed loop only
  GroupSet record = GroupSet::defaults();  // signal groups to record
  PlantOptions options;                  // intensities, noise scales, random streams (defaults: exact)
  ControllerVariant controller;          // closed loop: tuning and open loops (default: the base design)
  // Sorted by time, ties in the file's order of lists (faults, setpoints,
  // valves, loop modes).
  // They change nothing of the run: the console shows them (and pauses at
  // them when asked), and the files a run writes keep them with the scenario.
  std::vector<ScenarioNote> notes;
};

// Notes as JSON: [{"event", "time_h", "step" (step_index of time_h: the
// note shows after that many steps, before its event acts), "text"}, ...].
std::string notes_json(const std::vector<ScenarioNote>& notes);

constexpr double kMaxHours = 100000.0;  // h; longest run or event time accepted
constexpr long kMaxSampleSeconds = 360000000L;  // s; longest time between rows (100000 h)

// Step index of a time in hours (see above). hours must be finite and >= 0.
// Part of the plant library itself (a Session's changes count in steps).
long step_index(double hours);

// A field check_scenario refuses. what() is a sentence of its own ("fault 6
// onset_h at 2 h comes at or after the end of the run (1 h) and would never
// act"); field() and why() let a host name the field as its user gave it
// (a file's key and line, a command option: ScenarioOrigin, scenario_input.h).
class ScenarioError : public std::invalid_argument {
 public:
  ScenarioError(std::string field, const std::string& subject, std::string why, std::string also = "")
      : std::invalid_argument(subject.empty() ? why : subject + " " + why), field_(std::move(field)), why_(std::move(why)),
        also_(std::move(also)) {}
  // The field as the file's key: "hours", "faults[2].onset_h" (lists 1-based).
  const std::string& field() const { return field_; }
  // What is wrong and what is allowed, to follow the field's name.
  const std::string& why() const { return why_; }
  // A second field the refusal is about ("setpoints[1]" beside "closed_loop"); "" none.
  const std::string& also() const { return also_; }

 private:
  std::string field_, why_, also_;
};

// How much of a scenario is known when it is checked.
struct ScenarioCheck {
  // false: the run's length is not given yet (a scenario file without
  // hours, to be completed by its host): hours 0 passes, and the changes'
  // times are checked against it later.
  bool hours_given = true;
};

// Checks every field and throws ScenarioError saying which one is wrong and
// what is allowed. Every change must come before the run's last step, or it
// would never act. Every host checks the scenario it filled here, once.
void check_scenario(const Scenario& s, const ScenarioCheck& how = {});

// A scenario read from TOML text (`source` names the file in messages) or
// from a file. Unknown keys, wrong types and bad values throw
// InputError (input_error.h) with the file, line and key.
Scenario scenario_from_toml(const std::string& text, const std::string& source);
Scenario scenario_from_file(const std::string& path);

// The scenario as a JSON object, for the files a run writes: planned hours,
// sample_s, seed (the one the run started from), closed_loop, record (group
// names), faults [{flag, key, onset_h, end_h (null: to the end)}],
// setpoints [{key, value, time_h}], valves [{valve, key, percent, time_h}]
// loop_modes [{loop, key, manual, time_h}], the plant options (intensity
// per flag, noise scales, streams, noise seed) and, for a controller other
// than the base design, controller (only what differs, by loop). Lines after the first are
// indented by `indent` spaces.
std::string scenario_json(const Scenario& s, std::uint32_t seed, int indent = 0);

// What differs from the base design as canonical text, in the form above
// with plain numbers (shortest round-trip), loops in order: "" at the
// default. Reads back to the same variant.
std::string controller_settings_text(const ControllerVariant& v);


}  // namespace plantsim
