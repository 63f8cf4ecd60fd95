// plantsim run: one run, closed or open loop, with a CSV of samples and a
// JSON summary.
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "plantsim/files.h"
#include "commands.h"
#include "plantsim/control.h"
#include "plantsim/dataset.h"
#include "plantsim/names.h"
#include "plantsim/plant.h"
#include "plantsim/run.h"
#include "plantsim/scenario.h"

namespace plantsim::cli {

namespace {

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
  std::string csv;
  std::string sample;
  std::string summary;
  std::string record;
  bool fail_on_trip = false;
  PlantOptionTexts plant;  // --intensity, --meas-noise, --analyzer-noise, --streams, --noise-seed
};

// An entry of a table by number or key: "10" or "reactor_coolant".
int number_or_key(const std::string& opt, const std::string& text, const char* what, int count,
                  int (*by_key)(std::string_view), const char* (*key_of)(int)) {
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  if (digits)
    return int(parse_whole(opt, text, 1, count,
                           std::string("the ") + what + " must be a number from 1 to " +
                               std::to_string(count) + " or a key"));
  try {
    return by_key(text);
  } catch (const std::exception&) {
    std::string keys;
    for (int k = 1; k <= count; ++k) keys += std::string(k > 1 ? ", " : "") + key_of(k);
    throw UsageError(opt + ": unknown " + what + " '" + text + "'; known: 1 to " +
                     std::to_string(count) + " or " + keys);
  }
}

const char* valve_key(int k) { return valve(k).key; }
const char* loop_key(int k) { return loop_name(k).key; }
const char* flag_key(int k) { return disturbance(k).key; }
const char* setpoint_key(int k) { return setpoint_name(k).key; }

// K@T or K@T-T2, K a flag number or key.
FaultChange parse_fault(const std::string& text) {
  const std::string opt = "--fault " + text;
  const size_t at = text.find('@');
  if (at == std::string::npos)
    throw UsageError(opt + ": expected FLAG@HOURS or FLAG@HOURS-HOURS, e.g. 6@1, 6@1-5 or feed_3_loss@1");
  FaultChange f;
  f.flag = number_or_key(opt, text.substr(0, at), "disturbance flag", kFlagCount, &disturbance_number, &flag_key);
  const std::string times = text.substr(at + 1);
  // The '-' between two times: not a leading one (a negative onset, caught
  // below) and not an exponent's sign (6@1e-7).
  size_t dash = times.find('-', 1);
  while (dash != std::string::npos && (times[dash - 1] == 'e' || times[dash - 1] == 'E'))
    dash = times.find('-', dash + 1);
  f.onset_h = parse_hours(opt, times.substr(0, dash));
  if (dash != std::string::npos) {
    f.end_h = parse_hours(opt, times.substr(dash + 1));
    if (step_index(*f.end_h) <= step_index(f.onset_h))
      throw UsageError(opt + ": the end time must come after the onset");
  }
  return f;
}

// The three parts of NAME=VALUE@T (the last '@'); expected: the usage
// shown when the text has not that shape.
struct NameValueAt {
  std::string name, value, time;
};
NameValueAt split_name_value_at(const std::string& opt, const std::string& text, const char* expected) {
  const size_t eq = text.find('=');
  const size_t at = text.rfind('@');
  if (eq == std::string::npos || at == std::string::npos || at < eq)
    throw UsageError(opt + ": expected " + expected);
  return {text.substr(0, eq), text.substr(eq + 1, at - eq - 1), text.substr(at + 1)};
}

// NAME=VALUE@T, NAME a setpoint key or number.
SetpointChange parse_setpoint(const std::string& text) {
  const std::string opt = "--setpoint " + text;
  const NameValueAt p = split_name_value_at(opt, text, "NAME=VALUE@HOURS, e.g. production=20@2 or 6=20@2");
  SetpointChange c;
  c.key = setpoint_name(number_or_key(opt, p.name, "setpoint", setpoint_count(), &setpoint_number,
                                      &setpoint_key)).key;
  c.value = parse_number(opt, p.value);
  try {
    check_setpoint_value(setpoint_number(c.key), c.value);
  } catch (const std::invalid_argument& e) {
    throw UsageError(opt + ": " + e.what());
  }
  c.time_h = parse_hours(opt, p.time);
  return c;
}

// VALVE=PERCENT@T.
ValveChange parse_valve(const std::string& text) {
  const std::string opt = "--valve " + text;
  const NameValueAt p =
      split_name_value_at(opt, text, "VALVE=PERCENT@HOURS, e.g. 10=35@2 or reactor_coolant=35@2");
  ValveChange v;
  v.valve = number_or_key(opt, p.name, "valve", kValveCount, &valve_number, &valve_key);
  v.percent = parse_number(opt, p.value);
  if (!(v.percent >= 0 && v.percent <= 100))
    throw UsageError(opt + ": the valve command must be a percentage from 0 to 100");
  v.time_h = parse_hours(opt, p.time);
  return v;
}

// LOOP@T, for --manual and --auto.
LoopModeChange parse_loop_mode(const std::string& option, const std::string& text, bool manual) {
  const std::string opt = option + " " + text;
  const size_t at = text.rfind('@');
  if (at == std::string::npos)
    throw UsageError(opt + ": expected LOOP@HOURS, e.g. reactor_temp@2 or 1@2");
  LoopModeChange m;
  m.loop = number_or_key(opt, text.substr(0, at), "loop", loop_count(), &loop_number, &loop_key);
  m.manual = manual;
  m.time_h = parse_hours(opt, text.substr(at + 1));
  return m;
}

// Valve commands are percentages: when every --valve value lies strictly
// between 0 and 1 they were most likely meant as fractions (0.42 for 42 %).
// Such a command is allowed, so this only warns.
void warn_if_fractions(const std::vector<ValveChange>& given) {
  if (given.empty()) return;
  for (const ValveChange& v : given)
    if (!(v.percent > 0 && v.percent < 1)) return;
  const ValveChange& first = given.front();
  std::fprintf(stderr,
               "plantsim: warning: every --valve value is between 0 and 1, and valve commands are "
               "percent (0 to 100): valve %d (%s) goes to %g %%; write %g for %g %%\n",
               first.valve, valve(first.valve).key, first.percent, first.percent * 100, first.percent * 100);
}

Scenario build_scenario(const RunOptions& o) {
  Scenario s = o.scenario_file.empty() ? Scenario{} : scenario_from_file(o.scenario_file);
  if (!o.hours.empty()) {
    const double h = parse_number("--hours", o.hours);
    if (h <= 0) throw UsageError("--hours " + o.hours + ": hours must be more than 0");
    if (h > kMaxHours)
      throw UsageError("--hours " + o.hours + ": at most " + std::to_string(long(kMaxHours)) + " hours");
    s.hours = h;
  }
  if (s.hours <= 0) throw UsageError("--hours is required (or hours in the scenario file)");
  if (o.open_loop) s.closed_loop = false;
  for (const std::string& f : o.faults) s.faults.push_back(parse_fault(f));
  if (!o.seed.empty()) s.seed = parse_seed("--seed", o.seed);
  for (const std::string& c : o.setpoints) s.setpoints.push_back(parse_setpoint(c));
  if (!s.setpoints.empty() && !s.closed_loop)
    throw UsageError("--setpoint: setpoint changes need the closed loop; drop --open-loop");
  std::vector<ValveChange> valves;
  for (const std::string& v : o.valves) valves.push_back(parse_valve(v));
  warn_if_fractions(valves);
  s.valves.insert(s.valves.end(), valves.begin(), valves.end());
  for (const std::string& m : o.manual) s.loop_modes.push_back(parse_loop_mode("--manual", m, true));
  for (const std::string& m : o.automatic) s.loop_modes.push_back(parse_loop_mode("--auto", m, false));
  if (!s.loop_modes.empty() && !s.closed_loop)
    throw UsageError("--manual/--auto: loop modes need the closed loop; drop --open-loop");
  if (!o.sample.empty()) {
    s.sample_s = parse_whole("--sample " + o.sample, o.sample, 1, 3.6e8,
                             "the sample interval must be a whole number of seconds, at least 1");
  }
  if (!o.record.empty()) {
    try {
      s.record = groups_from_list(o.record);
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("--record: ") + e.what());
    }
  }
  if (s.record.has(Group::setpoints) && !s.closed_loop)
    throw UsageError("--record setpoints: the setpoints group needs the closed loop");
  apply_plant_options(o.plant, s.options);
  check_scenario(s);
  return s;
}

// The run's progress on one terminal line, at most twice a second.
class TerminalProgress {
 public:
  explicit TerminalProgress(bool on) : on_(on), t0_(clock::now()), last_(t0_) {}
  void operator()(long done, long total) {
    if (!on_) return;
    const auto now = clock::now();
    if (now - last_ < std::chrono::milliseconds(500)) return;
    last_ = now;
    const double wall = std::chrono::duration<double>(now - t0_).count();
    std::fprintf(stderr, "\r%9.2f h of %.2f h simulated, %.0fx real time   ", double(done) / 3600.0,
                 double(total) / 3600.0, double(done) / wall);
    shown_ = true;
  }
  void clear() {
    if (shown_) std::fprintf(stderr, "\r%70s\r", "");
  }

 private:
  using clock = std::chrono::steady_clock;
  bool on_;
  bool shown_ = false;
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

// The CSV, then its sidecar (FILE.json: the run's metadata and columns)
// beside the file finally written, when that is a regular file.
void write_csv(const Scenario& s, const OutputTarget& t, RunWriter& csv, const RunResult& r) {
  RunMeta m;
  m.fault = s.faults.empty() ? 0 : s.faults.front().flag;
  m.onset_h = s.faults.empty() ? 0 : s.faults.front().onset_h;
  m.seed = r.seed;
  m.hours = s.hours;
  m.sample_s = s.sample_s;
  m.closed_loop = s.closed_loop;
  m.result = r;
  m.scenario = s;
  csv.finish(m);
  complete_output(t);
  if (t.replaced) write_file_atomically(t.path + ".json", run_metadata_json(m, true));
}

int run(const RunOptions& o) {
  const Scenario s = build_scenario(o);
  std::optional<OutputTarget> csv_to, summary_to;
  if (!o.csv.empty()) csv_to = target_of("--csv", o.csv);
  if (!o.summary.empty()) summary_to = target_of("--summary", o.summary);
  if (csv_to && summary_to && csv_to->is_stdout && summary_to->is_stdout)
    throw UsageError("--csv and --summary both go to standard output; send one of them to a file");
  std::unique_ptr<RunWriter> csv;
  if (csv_to) csv = make_writer(Format::csv, csv_to->write_to, 0, csv_to->named);
  TerminalProgress progress(progress_wanted());
  RunResult r;
  try {
    r = run_scenario(s, csv.get(), [&](long d, long t) {
      if (interrupted()) throw Cancelled("interrupted; the files of this run were not written");
      progress(d, t);
    });
    progress.clear();
    if (csv) {
      write_csv(s, *csv_to, *csv, r);
      csv.reset();
    }
  } catch (...) {
    progress.clear();
    csv.reset();
    if (csv_to) abandon_output(*csv_to);
    throw;
  }
  if (summary_to) write_file_atomically(o.summary, summary_json(s, r));
  // The outcome goes where it cannot mix with a file sent to standard output.
  std::FILE* said = (csv_to && csv_to->is_stdout) || (summary_to && summary_to->is_stdout) ? stderr : stdout;
  if (r.tripped)
    std::fprintf(said, "tripped at %.4f h: %s (%s)\n", r.trip_time_h, limit(r.limit).key, limit(r.limit).description);
  else
    std::fprintf(said, "ran %.4f h without a trip\n", r.hours);
  return r.tripped && o.fail_on_trip ? kExitTripped : kExitOk;
}

}  // namespace

std::function<int()> add_run_command(CLI::App& app) {
  auto o = std::make_shared<RunOptions>();
  CLI::App* c = app.add_subcommand("run", "One run of the plant, closed loop (the controller) unless --open-loop.");
  c->add_option("scenario", o->scenario_file, "Scenario file (TOML); options given here override it")
      ->type_name("FILE")
      ->check(existing_file());
  c->add_option("--hours", o->hours, "Simulated hours to run, more than 0 and at most 100000")->type_name("HOURS");
  c->add_flag("--open-loop", o->open_loop, "Hold the valve commands instead of running the controller");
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
  c->add_flag("--fail-on-trip", o->fail_on_trip,
              "Exit with 3 when the run trips (default: a trip is a result, exit 0)");
  add_plant_options(c, o->plant);
  return [o] { return run(*o); };
}

}  // namespace plantsim::cli
