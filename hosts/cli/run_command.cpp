// plantsim run: one run, closed or open loop, with a CSV of samples and a
// JSON summary.
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <iostream>
#include <memory>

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
  PlantOptionTexts plant;  // --intensity, --meas-noise, --analyzer-noise, --streams, --noise-seed
};

// K@T or K@T-T2.
FaultChange parse_fault(const std::string& text) {
  const std::string opt = "--fault " + text;
  const size_t at = text.find('@');
  if (at == std::string::npos) throw UsageError(opt + ": expected FLAG@HOURS or FLAG@HOURS-HOURS, e.g. 6@1 or 6@1-5");
  FaultChange f;
  f.flag = int(parse_whole(opt, text.substr(0, at), 1, kFlagCount, "the fault must be a disturbance flag from 1 to 20"));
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

// NAME=VALUE@T.
SetpointChange parse_setpoint(const std::string& text) {
  const std::string opt = "--setpoint " + text;
  const size_t eq = text.find('=');
  const size_t at = text.rfind('@');
  if (eq == std::string::npos || at == std::string::npos || at < eq)
    throw UsageError(opt + ": expected NAME=VALUE@HOURS, e.g. production=20@2");
  SetpointChange c;
  c.key = text.substr(0, eq);
  try {
    setpoint_number(c.key);
  } catch (const std::exception&) {
    std::string keys;
    for (int k = 1; k <= setpoint_count(); ++k) keys += std::string(k > 1 ? ", " : "") + setpoint_name(k).key;
    throw UsageError(opt + ": unknown setpoint '" + c.key + "'; known: " + keys);
  }
  c.value = parse_number(opt, text.substr(eq + 1, at - eq - 1));
  c.time_h = parse_hours(opt, text.substr(at + 1));
  return c;
}

// A valve or loop by number or key: "10" or "reactor_coolant".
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

// VALVE=PERCENT@T.
ValveChange parse_valve(const std::string& text) {
  const std::string opt = "--valve " + text;
  const size_t eq = text.find('=');
  const size_t at = text.rfind('@');
  if (eq == std::string::npos || at == std::string::npos || at < eq)
    throw UsageError(opt + ": expected VALVE=PERCENT@HOURS, e.g. 10=35@2 or reactor_coolant=35@2");
  ValveChange v;
  v.valve = number_or_key(opt, text.substr(0, eq), "valve", kValveCount, &valve_number, &valve_key);
  v.percent = parse_number(opt, text.substr(eq + 1, at - eq - 1));
  if (!(v.percent >= 0 && v.percent <= 100))
    throw UsageError(opt + ": the valve command must be a percentage from 0 to 100");
  v.time_h = parse_hours(opt, text.substr(at + 1));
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
  if (!o.seed.empty()) {
    s.seed = std::uint32_t(parse_whole("--seed " + o.seed, o.seed, 1, double(kSeedMax),
                                       "the seed must be a whole number from 1 to " +
                                           std::to_string(kSeedMax)));
  }
  for (const std::string& c : o.setpoints) s.setpoints.push_back(parse_setpoint(c));
  if (!s.setpoints.empty() && !s.closed_loop)
    throw UsageError("--setpoint: setpoint changes need the closed loop; drop --open-loop");
  for (const std::string& v : o.valves) s.valves.push_back(parse_valve(v));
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

// An output option naming a folder is refused before the run, not after it.
void check_output(const char* option, const std::string& path) {
  if (!path.empty() && std::filesystem::is_directory(path))
    throw UsageError(std::string(option) + " " + path + ": is a folder; give the name of a file to write");
}

int run(const RunOptions& o) {
  const Scenario s = build_scenario(o);
  check_output("--csv", o.csv);
  check_output("--summary", o.summary);
  std::unique_ptr<RunWriter> csv;
  const std::string csv_tmp = o.csv + ".tmp";
  if (!o.csv.empty()) csv = make_writer(Format::csv, csv_tmp, 0);
  TerminalProgress progress(progress_wanted());
  RunResult r;
  try {
    r = run_scenario(s, csv.get(), [&](long d, long t) { progress(d, t); });
    progress.clear();
    if (csv) {
      csv->finish(RunMeta{});
      csv.reset();
      rename_file(csv_tmp, o.csv);
    }
  } catch (...) {
    progress.clear();
    csv.reset();
    if (!o.csv.empty()) std::remove(csv_tmp.c_str());
    throw;
  }
  if (!o.summary.empty()) write_file_atomically(o.summary, summary_json(s, r));
  if (r.tripped)
    std::printf("tripped at %.4f h: %s (%s)\n", r.trip_time_h, limit(r.limit).key, limit(r.limit).description);
  else
    std::printf("ran %.4f h without a trip\n", r.hours);
  return kExitOk;
}

}  // namespace

std::function<int()> add_run_command(CLI::App& app) {
  auto o = std::make_shared<RunOptions>();
  CLI::App* c = app.add_subcommand("run", "One run of the plant, closed loop (the controller) unless --open-loop.");
  c->add_option("scenario", o->scenario_file, "Scenario file (TOML); options given here override it")
      ->type_name("FILE")
      ->check(CLI::ExistingFile);
  c->add_option("--hours", o->hours, "Simulated hours to run (> 0)")->type_name("HOURS");
  c->add_flag("--open-loop", o->open_loop, "Hold the valve commands instead of running the controller");
  c->add_option("--fault", o->faults,
                "FLAG@T or FLAG@T-T2: disturbance flag 1..20 on from T hours (off again at T2); "
                "a change at T acts from the first step at or after T, step index ceil(T*3600)")
      ->type_name("K@T[-T2]")
      ->allow_extra_args(false);
  c->add_option("--seed", o->seed,
                "Seed of the plant's random generator (1..4294967295), put into the generator "
                "(packed element 849) before the first step; default: the base case's own seed")
      ->type_name("S");
  c->add_option("--setpoint", o->setpoints, "NAME=VALUE@T: move a controller setpoint at T hours")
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
  c->add_option("--csv", o->csv, "Write the samples as CSV: time_h, meas_1..meas_41, mv_1..mv_12 (and --record groups)")
      ->type_name("FILE");
  c->add_option("--sample", o->sample, "Seconds of model time between CSV rows (whole number, default 60)")
      ->type_name("SECONDS");
  c->add_option("--record", o->record,
                "Signal groups to record, comma-separated: meas, mv, state, clean, disturbances, setpoints, labels")
      ->type_name("GROUPS");
  c->add_option("--summary", o->summary, "Write a JSON summary: hours, trip, limit, min/mean/max of meas 1..22")
      ->type_name("FILE");
  add_plant_options(c, o->plant);
  return [o] { return run(*o); };
}

}  // namespace plantsim::cli
