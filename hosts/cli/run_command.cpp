// plantsim run: one run, closed or open loop, with a CSV of samples and a
// JSON summary.
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "plantsim/files.h"
#include "commands.h"
#include "plantsim/control.h"
#include "plantsim/dataset.h"
#include "plantsim/events.h"
#include "plantsim/names.h"
#include "plantsim/plant.h"
#include "plantsim/run.h"
#include "plantsim/scenario.h"
#include "plantsim/scenario_input.h"

namespace plantsim::cli {

namespace {

// The command line of one run as text, which build_scenario turns into a Scenario. An empty text
// or list means the option was not given and the scenario file's value stands. The output names
// further down bypass the scenario and are resolved in run().
struct RunOptions {
  std::string scenario_file;
  std::string hours;
  bool open_loop = false;
  std::vector<std::string> faults;
  std::string seed;
  std::vector<std::string> setpoints;
  std::vector<std::string> valves;
  std::vector<std::string> manual;
  std::vector<std::string> automatic;
  std::vector<std::string> controller;  // --controller settings, in order
  std::string csv;
  std::string sample;
  std::string summary;
  std::string events;
  std::string record;
  bool fail_on_trip = false;
  PlantOptionTexts plant;  // --intensity, --meas-noise, --analyzer-noise, --streams, --noise-seed
};

// The scenario: the file's, then the options on top, checked once; a
// refusal names the option (and its text) that gave the field, or the
// file's key.
Scenario build_scenario(const RunOptions& o) {
  // The file, or a default Scenario, is the base that the options below overwrite. Each option
  // that sets a field also tells origin, so that check_scenario, which knows nothing of options,
  // can have its refusal traced back to the text typed.
  Scenario s = o.scenario_file.empty() ? Scenario{} : scenario_from_file(o.scenario_file);
  ScenarioOrigin origin(o.scenario_file);
  if (!o.hours.empty()) {
    s.hours = parse_number("--hours", o.hours);
    origin.given("hours", "--hours", "--hours " + o.hours);
  }
  // Refuses a zero that is left when no --hours was given. An explicit --hours 0 goes on to
  // check_scenario, as origin can then name the option.
  if (o.hours.empty() && s.hours == 0) throw UsageError("--hours is required (or hours in the scenario file)");
  if (o.open_loop) {
    s.closed_loop = false;
    origin.given("closed_loop", "--open-loop", "--open-loop");
  }
  if (!o.seed.empty()) {
    s.seed = parse_seed("--seed", o.seed);
    origin.given("seed", "--seed", "--seed " + o.seed);
  }
  if (!o.sample.empty()) {
    // The upper bound of 3.6e8 s is 100000 h, the longest run the --hours help allows.
    s.sample_s = parse_whole("--sample " + o.sample, o.sample, 1, 3.6e8,
                             "the sample interval must be a whole number of seconds, at least 1");
    origin.given("sample_s", "--sample", "--sample " + o.sample);
  }
  if (!o.record.empty()) {
    // The given list replaces the file's groups; it is not added to them.
    try {
      s.record = groups_from_list(o.record);
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("--record: ") + e.what());
    }
    origin.given("record", "--record", "--record " + o.record);
  }
  // The changes are added kind by kind in this order, not in the order typed across options:
  // --valve before --fault on the command line still puts the fault first. Within one kind the
  // typed order holds.
  const std::pair<const std::vector<std::string>*, ChangeOption> changes[] = {
      {&o.faults, ChangeOption::fault},   {&o.setpoints, ChangeOption::setpoint},
      {&o.valves, ChangeOption::valve},   {&o.manual, ChangeOption::manual},
      {&o.automatic, ChangeOption::automatic}};
  // Marks where the file's valve changes end, so that the warning below covers just those from
  // --valve: with two in the file, the slice starts at index 2. This relies on add_change
  // appending.
  const size_t file_valves = s.valves.size();
  try {
    for (const auto& [texts, change] : changes) {
      const std::string option = std::string("--") + change_option_name(change);
      for (const std::string& t : *texts) origin.add_change(s, change, t, option, option + " " + t);
    }
    for (const std::string& t : o.controller) origin.add_controller_settings(s, t, "--controller", "--controller " + t);
    apply_plant_options(o.plant, s.options);
    // The check comes after file and options are merged, because it has to judge the combination
    // that will run, not a half-built one.
    check_scenario(s);
  } catch (const ScenarioError& e) {
    // The origin turns the refused field into the option text or the file key that gave it. Plant
    // options need no such lookup, since set_option has already put the option's name into its
    // UsageError.
    throw UsageError(origin.message(e));
  }
  const std::string fractions = valve_fraction_warning({s.valves.begin() + long(file_valves), s.valves.end()});
  if (!fractions.empty()) std::fprintf(stderr, "plantsim: warning: --valve: %s\n", fractions.c_str());
  return s;
}

// The run's progress on one terminal line, at most twice a second.
class TerminalProgress {
 public:
  explicit TerminalProgress(bool on) : on_(on), t0_(clock::now()), last_(t0_) {}
  void operator()(long done, long total) {
    if (!on_) return;
    const auto now = clock::now();
    // Since last_ starts at t0_, nothing shows in the first half second, and a short run leaves
    // the terminal untouched. It also means wall is at least 0.5 s below, so the division is never
    // by zero.
    if (now - last_ < std::chrono::milliseconds(500)) return;
    last_ = now;
    const double wall = std::chrono::duration<double>(now - t0_).count();
    // Both counts are model seconds, so done / wall is the speed against real time: 7200 s
    // simulated in 2 s prints 3600x.
    std::fprintf(stderr, "\r%9.2f h of %.2f h simulated, %.0fx real time   ", double(done) / 3600.0,
                 double(total) / 3600.0, double(done) / wall);
    shown_ = true;
  }
  // Blanks the line and returns to its start, so that the next message begins on a clean line. It
  // does nothing if no progress was shown, and may be called twice, as run() does when completing
  // a file fails after the first call.
  void clear() {
    if (shown_) std::fprintf(stderr, "\r%70s\r", "");
  }

 private:
  using clock = std::chrono::steady_clock;
  bool on_;
  bool shown_ = false;
  // t0_ has to stay ahead of last_: members are initialised in the order declared, and last_ is
  // copied from t0_.
  clock::time_point t0_, last_;
};

// Where the files go, resolved before the run: a folder or a missing
// folder is refused now, not after hours of simulation.
OutputTarget target_of(const char* option, const std::string& name) {
  try {
    return output_target(name);
  } catch (const std::invalid_argument& e) {
    throw UsageError(std::string(option) + " " + e.what());
  }
}

// --events FILE: the run's events streamed as they happen (events.h).
class EventsFile {
 public:
  // Standard output is borrowed, so it is never closed here. After complete() or abandon() file_
  // is null and nothing is left to do.
  ~EventsFile() {
    if (file_ && file_ != stdout) std::fclose(file_);
  }
  void open(const OutputTarget& t) {
    // The file is opened under write_to, while messages use the name in named. The header goes out
    // at once, so a run without events still gives a valid CSV.
    file_ = t.is_stdout ? stdout : open_stream_for_writing(t.write_to, t.named);
    named_ = t.named;
    put(events_header());
  }
  void write(const Event& e) { put(event_line(e)); }
  void complete(const OutputTarget& t) {
    // Lines are buffered, so a full disk may first show at this flush. The close is attempted even
    // when the flush failed, so the stream is released either way.
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    const bool closed = file_ == stdout || std::fclose(file_) == 0;
    // Cleared before the throw: run() then calls abandon(), which would otherwise close the same
    // stream a second time.
    file_ = nullptr;
    if (!flushed || !closed) throw std::runtime_error("--events " + named_ + ": write failed");
    // Reached after a good flush and close, so a file with a failed write is never completed.
    complete_output(t);
  }
  void abandon(const OutputTarget& t) {
    if (file_ && file_ != stdout) std::fclose(file_);
    file_ = nullptr;
    abandon_output(t);
  }

 private:
  void put(const std::string& line) {
    if (std::fputs(line.c_str(), file_) < 0)
      throw std::runtime_error("--events " + named_ + ": " + std::strerror(errno));
  }
  std::FILE* file_ = nullptr;
  std::string named_;
};

// The CSV, then its sidecar (FILE.json: the run's metadata and columns)
// beside the file finally written, when that is a regular file.
void write_csv(const Scenario& s, const OutputTarget& t, RunWriter& csv, const RunResult& r) {
  RunMeta m;
  // These two fields hold the first fault alone, or 0 and 0 when there is none. A run with several
  // faults has the full list in m.scenario.
  m.fault = s.faults.empty() ? 0 : s.faults.front().flag;
  m.onset_h = s.faults.empty() ? 0 : s.faults.front().onset_h;
  m.seed = r.seed;
  m.hours = s.hours;
  m.sample_s = s.sample_s;
  m.closed_loop = s.closed_loop;
  m.result = r;
  m.scenario = s;
  // The writer finishes before the output is completed, and the sidecar comes last, so it is not
  // written for a CSV that failed.
  csv.finish(m);
  complete_output(t);
  if (t.replaced) write_file_atomically(t.path + ".json", run_sidecar_json(s, r));
}

int run(const RunOptions& o) {
  const Scenario s = build_scenario(o);
  std::optional<OutputTarget> csv_to, summary_to;
  if (!o.csv.empty()) csv_to = target_of("--csv", o.csv);
  if (!o.summary.empty()) summary_to = target_of("--summary", o.summary);
  // A case of the general check below, with a more direct message. --csv - with --summary - stops
  // here; --csv - with --events - gives a count of 2 and stops at the next one.
  if (csv_to && summary_to && csv_to->is_stdout && summary_to->is_stdout)
    throw UsageError("--csv and --summary both go to standard output; send one of them to a file");
  std::optional<OutputTarget> events_to;
  if (!o.events.empty()) events_to = target_of("--events", o.events);
  const int to_stdout = int(csv_to && csv_to->is_stdout) + int(summary_to && summary_to->is_stdout) +
                        int(events_to && events_to->is_stdout);
  if (to_stdout > 1)
    throw UsageError("--csv, --summary and --events: only one of them may go to standard output");
  std::unique_ptr<RunWriter> csv;
  // Without --csv the writer stays null, and run_scenario is handed that null pointer.
  if (csv_to) csv = make_writer(Format::csv, csv_to->write_to, 0, csv_to->named);
  EventsFile events;
  TerminalProgress progress(progress_wanted());
  RunResult r;
  try {
    // Opened inside the try, so that a failure while writing the header also reaches the cleanup
    // below.
    if (events_to) events.open(*events_to);
    r = run_scenario(
        s, csv.get(),
        [&](long d, long t) {
          // The progress callback is where an interrupt is noticed: the exception leaves
          // run_scenario, the handler below abandons the outputs, and main() turns Cancelled into
          // 128 plus the signal.
          if (interrupted()) throw Cancelled("interrupted; the files of this run were not written");
          progress(d, t);
        },
        events_to ? EventStream([&](const Event& e) { events.write(e); }) : EventStream());
    progress.clear();
    if (csv) {
      write_csv(s, *csv_to, *csv, r);
      csv.reset();
    }
    if (events_to) events.complete(*events_to);
  } catch (...) {
    progress.clear();
    // The writer is destroyed before its output is abandoned, so that it no longer holds the file
    // when that is cleared away.
    csv.reset();
    if (csv_to) abandon_output(*csv_to);
    if (events_to) events.abandon(*events_to);
    throw;
  }
  // Written before the outcome is looked at, so a failed or tripped run has its summary too. An
  // interrupted run never gets here, because the handler above rethrows.
  if (summary_to) write_file_atomically(o.summary, summary_json(s, r));
  // The outcome goes where it cannot mix with a file sent to standard output.
  std::FILE* said = to_stdout ? stderr : stdout;
  // Failure is tested before the trip, so a failed run exits with 1 whatever its trip flag says.
  if (r.failed) {
    // Not a result of the model's limits: the files keep the rows before it.
    std::fprintf(stderr, "plantsim: run failed: %s\n", failed_text(r).c_str());
    return kExitFailed;
  }
  if (r.tripped)
    std::fprintf(said, "tripped at %.4f h: %s (%s)\n", r.trip_time_h, limit(r.limit).key, limit(r.limit).description);
  else
    std::fprintf(said, "ran %.4f h without a trip\n", r.hours);
  // A trip changes the exit status just when --fail-on-trip was given; otherwise it counts as a
  // normal result and gives 0.
  return r.tripped && o.fail_on_trip ? kExitTripped : kExitOk;
}

}  // namespace

std::function<int()> add_run_command(CLI::App& app) {
  // The options are bound to fields of this object by reference. The returned callback shares
  // ownership, so they are still there when main() calls it after parsing.
  auto o = std::make_shared<RunOptions>();
  CLI::App* c = app.add_subcommand("run", "One run of the plant, closed loop (the controller) unless --open-loop.");
  c->add_option("scenario", o->scenario_file, "Scenario file (TOML); options given here override it")
      ->type_name("FILE")
      ->check(existing_file());
  c->add_option("--hours", o->hours, "Simulated hours to run, more than 0 and at most 100000")->type_name("HOURS");
  c->add_flag("--open-loop", o->open_loop, "Hold the valve commands instead of running the controller");
  // Repeatable, with one value each time: without allow_extra_args(false) the list would also
  // swallow a scenario file that follows. The other list options below have it for the same
  // reason.
  c->add_option("--fault", o->faults,
                "FLAG@T or FLAG@T-T2: disturbance flag (1..20 or its key, see plantsim info) on from "
                "T hours (off again at T2); "
                "a change at T acts from the first step at or after T, step index ceil(T*3600)")
      ->type_name("K@T[-T2]")
      ->allow_extra_args(false);
  c->add_option("--seed", o->seed,
                "Seed of the plant's random generator (1..4294967295), put into the generator "
                "(packed element 849) before the first step; default: the base case's own seed")
      ->type_name("S");
  c->add_option("--setpoint", o->setpoints,
                "NAME=VALUE@T: move a controller setpoint (key or number, see plantsim info) to VALUE "
                "at T hours")
      ->type_name("NAME=VALUE@T")
      ->allow_extra_args(false);
  c->add_option("--valve", o->valves,
                "VALVE=PERCENT@T: write valve 1..12 (number or key) at T hours; closed loop, the "
                "loop that writes it goes to manual, open loop the command is held")
      ->type_name("K=V@T")
      ->allow_extra_args(false);
  c->add_option("--manual", o->manual, "LOOP@T: put a controller loop (number or key) in manual at T hours")
      ->type_name("LOOP@T")
      ->allow_extra_args(false);
  c->add_option("--auto", o->automatic, "LOOP@T: return a controller loop to automatic at T hours (bumpless)")
      ->type_name("LOOP@T")
      ->allow_extra_args(false);
  c->add_option("--controller", o->controller,
                "LOOP.PARAMETER=VALUE[,...]: retune the base controller (gain, reset_h, sample_s, out_lo, "
                "out_hi, filter_h, closed; overrides=false), VALUE a number or xF, F times the base design's "
                "value; e.g. separator_temp.gain=x0.25,separator_temp.reset_h=x4 (docs/control.md)")
      ->type_name("SETTINGS")
      ->allow_extra_args(false);
  c->add_option("--csv", o->csv,
                "Write the samples as CSV: time_h, meas_1..meas_41, mv_1..mv_12 (and --record groups); "
                "FILE.json beside it holds the scenario, the result and the columns' units; - for "
                "standard output")
      ->type_name("FILE");
  c->add_option("--sample", o->sample, "Seconds of model time between CSV rows (whole number, default 60)")
      ->type_name("SECONDS");
  c->add_option("--record", o->record,
                "Signal groups to record, comma-separated: meas, mv, state, clean, disturbances, setpoints, labels")
      ->type_name("GROUPS");
  c->add_option("--summary", o->summary,
                "Write a JSON summary: hours, trip, limit, scenario, min/mean/max of meas 1..22; - for "
                "standard output")
      ->type_name("FILE");
  c->add_option("--events", o->events,
                "Write the run's events as CSV: time_h, step, source, kind, item, key, old_value, "
                "new_value, result (every change, the trip); - for standard output")
      ->type_name("FILE");
  c->add_flag("--fail-on-trip", o->fail_on_trip,
              "Exit with 3 when the run trips (default: a trip is a result, exit 0)");
  add_plant_options(c, o->plant);
  return [o] { return run(*o); };
}

}  // namespace plantsim::cli
