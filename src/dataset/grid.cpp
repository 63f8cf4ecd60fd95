// Grid files and their expansion into runs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "scenario/toml_reader.h"
#include "plantsim/number_text.h"
#include "plantsim/control.h"
#include "plantsim/dataset.h"
#include "plantsim/input_error.h"
#include "plantsim/plant.h"
#include "writers.h"

namespace plantsim {

namespace {

using toml_reading::TableReader;

// Runs in the grid: a fault once per onset and intensity, no fault once;
// each for every setpoint value, seed and noise seed. From the axes' lengths
// alone, before anything is expanded; counted in double, as lengths of a few
// million each would multiply past 64 bits.
double planned_runs(const Grid& g) {
  const double sp_values = g.setpoint_key.empty() ? 1 : double(g.setpoint_values.size());
  const double sizes = g.intensities.empty() ? 1 : double(g.intensities.size());
  const double noise = g.noise_seeds.empty() ? 1 : double(g.noise_seeds.size());
  double count = 0;
  for (int f : g.faults)
    count += (f ? double(g.onsets_h.size()) * sizes : 1) * sp_values * double(g.seeds.size()) * noise;
  return count * double(g.controllers.empty() ? 1 : g.controllers.size());
}

// The same once the grid is known to be within kMaxGridRuns.
size_t run_count(const Grid& g) { return size_t(planned_runs(g)); }

// An event time of the grid: the base scenario with a change at that time
// must pass check_scenario (a time, and one that acts within the run).
double event_hours(TableReader& r, const toml::node& n, const std::string& key, const Grid& g) {
  const double h = toml_reading::read_hours(r, n, key);
  Scenario probe = g.base;
  probe.faults.push_back({1, h, std::nullopt});
  try {
    check_scenario(probe);
  } catch (const ScenarioError& e) {
    r.fail_at(n, key, e.why());
  }
  return h;
}

std::vector<double> hours_list(TableReader& r, const std::string& key, const Grid& g) {
  std::vector<double> v;
  if (const toml::array* a = r.array(key))
    for (const toml::node& n : *a) v.push_back(event_hours(r, n, key, g));
  return v;
}

// seeds, or seed_count from seed_base (and the same under noise_ for the
// noise seeds): a list of generator seeds, empty when none is given.
std::vector<std::uint32_t> read_seed_list(TableReader& r, const std::string& prefix) {
  const std::string list = prefix + "seeds", count_key = prefix + "seed_count", base_key = prefix + "seed_base";
  std::vector<std::uint32_t> seeds;
  if (const toml::array* a = r.array(list)) {
    if (r.has(count_key)) r.fail(count_key, "give either " + list + " or " + count_key + ", not both");
    for (const toml::node& n : *a) {
      const auto* i = n.as_integer();
      if (!i || i->get() < 1 || i->get() > kSeedMax)
        r.fail_at(n, list, "must list whole numbers from 1 to " + std::to_string(kSeedMax));
      seeds.push_back(std::uint32_t(i->get()));
    }
    if (seeds.empty()) r.fail(list, "must list at least one seed");
  }
  const auto count = r.integer(count_key);
  const auto first = r.integer(base_key);
  if (first && !count) r.fail(base_key, "needs " + count_key);
  if (count) {
    if (*count < 1 || *count > 1000000) r.fail(count_key, "must be from 1 to 1000000");
    const long base = first ? *first : 1;
    // base is checked alone first, so the sum cannot overflow.
    if (base < 1 || base > long(kSeedMax) || base + *count - 1 > long(kSeedMax))
      r.fail(base_key, "seeds " + base_key + " .. " + base_key + " + " + count_key +
                           " - 1 must lie in 1.." + std::to_string(kSeedMax));
    for (long i = 0; i < *count; ++i) seeds.push_back(std::uint32_t(base + i));
  }
  return seeds;
}

void read_seeds(TableReader& r, Grid& g) {
  g.seeds = read_seed_list(r, "");
  if (g.seeds.empty()) {
    // One seed: the base scenario's, or the plant's own.
    g.seeds.push_back(g.base.seed ? *g.base.seed : std::uint32_t(Plant().seed()));
  }
  g.noise_seeds = read_seed_list(r, "noise_");
  if (!g.noise_seeds.empty() && g.base.options.streams != RandomStreams::split)
    r.fail(r.has("noise_seeds") ? "noise_seeds" : "noise_seed_count",
           "noise seeds need split random streams: set streams = \"split\" in the base's [noise]");
}

// intensities: sizes of each run's fault (see plant_options.h), checked
// against every fault of the grid.
void read_intensities(TableReader& r, Grid& g) {
  const toml::array* a = r.array("intensities");
  if (!a) return;
  if (a->empty()) r.fail("intensities", "must list at least one intensity");
  for (const toml::node& n : *a) {
    if (!n.is_number()) r.fail_at(n, "intensities", "must list numbers");
    const double v = n.value<double>().value();
    try {
      check_any_intensity(v, "value");  // a size at all; each fault's bound below
    } catch (const std::invalid_argument& e) {
      r.fail_at(n, "intensities", e.what());
    }
    for (int f : g.faults) {
      if (f == 0) continue;
      try {
        check_intensity(f, v, "value");
      } catch (const std::invalid_argument& e) {
        r.fail_at(n, "intensities", "for fault " + std::to_string(f) + ": " + e.what());
      }
    }
    g.intensities.push_back(v);
  }
}

// One controller variant of the axis, on top of the base's controller:
// the base with it must pass check_scenario.
void add_variant(TableReader& r, const toml::node& n, const std::string& key, Grid& g, const std::string& name,
                 const ControllerVariant& v) {
  if (std::find(g.controller_names.begin(), g.controller_names.end(), name) != g.controller_names.end())
    r.fail_at(n, key, "names the controller variant '" + name + "' a second time");
  Scenario probe = g.base;
  probe.controller = v;
  try {
    check_scenario(probe);
  } catch (const ScenarioError& e) {
    r.fail_at(n, key, e.field() + ": " + e.why());
  }
  g.controller_names.push_back(name);
  g.controllers.push_back(v);
}

// controllers = [{name, settings as in [controller]}, ...], or
// controller_param = {key, values}: one variant a value.
void read_controller_axis(TableReader& r, Grid& g) {
  if (const toml::array* a = r.array("controllers")) {
    if (r.has("controller_param")) r.fail("controller_param", "give either controllers or controller_param, not both");
    if (a->empty()) r.fail("controllers", "must list at least one controller variant");
    for (size_t i = 0; i < a->size(); ++i) {
      const std::string key = "controllers[" + std::to_string(i + 1) + "]";
      const toml::table* t = (*a)[i].as_table();
      if (!t) r.fail_at((*a)[i], key, "must be a table: name, then settings as in [controller]");
      TableReader e(*t, r.file(), r.full_key(key + "."));
      const auto name = e.string("name");
      if (!name || name->empty()) e.fail_at(*t, "name", "is missing (the variant's name, for the manifest)");
      ControllerVariant v = g.base.controller;
      toml_reading::read_controller(e, v);
      add_variant(r, (*a)[i], key, g, *name, v);
    }
  } else if (const toml::table* t = r.table("controller_param")) {
    TableReader p(*t, r.file(), r.full_key("controller_param."));
    const auto key = p.string("key");
    if (!key) p.fail_at(*t, "key", "is missing (LOOP.PARAMETER, e.g. separator_temp.gain)");
    const toml::array* values = p.array("values");
    if (!values || values->empty()) p.fail("values", "must list the parameter's values");
    for (const toml::node& n : *values) {
      ControllerVariant v = g.base.controller;
      toml_reading::read_controller_setting(p, "values", *key, n, v);
      const std::string text = n.is_string() ? *n.value<std::string>()
                               : n.is_boolean() ? (*n.value<bool>() ? "true" : "false")
                                                : number_text(*n.value<double>());
      add_variant(p, n, "values", g, controller_key(*key) + "=" + text, v);
    }
    p.reject_unknown();
  }
  if (!g.controllers.empty() && !g.base.closed_loop)
    r.fail(r.has("controllers") ? "controllers" : "controller_param", "a controller axis needs a closed-loop base scenario");
}

void read_axes(TableReader& r, Grid& g) {
  if (const toml::array* a = r.array("faults")) {
    for (const toml::node& n : *a) g.faults.push_back(toml_reading::read_flag(r, n, "faults", true));
  }
  if (g.faults.empty()) g.faults.push_back(0);
  g.onsets_h = hours_list(r, "onsets_h", g);
  bool any_fault = false;
  for (int f : g.faults) any_fault = any_fault || f != 0;
  if (any_fault && g.onsets_h.empty())
    r.fail("faults", "faults other than 0 need onsets_h (fault onset times in hours)");
  if (g.onsets_h.empty()) g.onsets_h.push_back(0);
  read_intensities(r, g);
  read_seeds(r, g);
  read_controller_axis(r, g);
  if (const toml::table* t = r.table("setpoint")) {
    TableReader s(*t, r.file(), "axes.setpoint.");
    const int number = toml_reading::numbered(s, *t, "key", NameTable::setpoint);
    g.setpoint_key = setpoint_name(number).key;
    const toml::array* values = s.array("values");
    if (!values || values->empty()) s.fail("values", "must list the setpoint's values");
    for (const toml::node& n : *values) {
      // Integers only where a double holds them exactly; floats finite.
      constexpr std::int64_t kExact = std::int64_t(1) << 53;
      const auto* i = n.as_integer();
      const auto* f = n.as_floating_point();
      if (i && (i->get() > kExact || i->get() < -kExact))
        s.fail_at(n, "values", "must list numbers within +-2^53 when whole (a double holds them exactly)");
      if (f && !std::isfinite(f->get())) s.fail_at(n, "values", "must list finite numbers");
      if (!i && !f) s.fail_at(n, "values", "must list numbers");
      g.setpoint_values.push_back(i ? double(i->get()) : f->get());
      try {
        check_setpoint_value(number, g.setpoint_values.back());
      } catch (const std::invalid_argument& e) {
        s.fail_at(n, "values", e.what());
      }
    }
    if (!s.has("time_h")) s.fail("time_h", "is missing (when the setpoint moves, in hours)");
    s.hours("time_h");
    g.setpoint_time_h = event_hours(s, *t->get("time_h"), "time_h", g);
    s.reject_unknown();
    if (!g.base.closed_loop) r.fail("setpoint", "a setpoint axis needs a closed-loop base scenario");
  }
  r.reject_unknown();
  const double runs = planned_runs(g);
  if (runs > double(kMaxGridRuns))
    r.fail("faults", "the axes make " + number_text(runs) + " runs; a grid may have at most " +
                         std::to_string(kMaxGridRuns));
}

// Keeps the last row of a run.
class LastRow : public SampleSink {
 public:
  void begin(const Layout& l) override { row_.resize(size_t(l.width())); }
  void row(const double* v) override { std::copy(v, v + row_.size(), row_.begin()); }
  void end() override {}
  const std::vector<double>& values() const { return row_; }

 private:
  std::vector<double> row_;
};

// The engine's own results: three simulated minutes in closed loop with every
// disturbance on, printed in full. A folder made by a build whose model or
// controller gives other numbers is then another dataset, not one to resume.
std::string engine_line() {
  Scenario probe;
  probe.hours = 0.05;
  probe.sample_s = 180;
  for (int k = 1; k <= kFlagCount; ++k) probe.faults.push_back({k, 0.0, std::nullopt});
  probe.record.add(Group::state);
  LastRow last;
  run_scenario(probe, &last);
  std::string s = "engine";
  for (double v : last.values()) s += " " + number_text(v);
  return s + "\n";
}

// The plant options of a run as text, for the dataset's identity: only what
// differs from the exact model, "" when nothing does.
std::string options_text(const PlantOptions& o) {
  if (o.is_default()) return "";
  std::string s = " options";
  for (int k = 1; k <= kFlagCount; ++k)
    if (!(o.intensity[k] == 1.0)) s += " intensity." + std::to_string(k) + "=" + number_text(o.intensity[k]);
  s += " meas_noise " + number_text(o.meas_noise_scale) + " analyzer_noise " +
       number_text(o.analyzer_noise_scale) + " streams " + random_streams_name(o.streams) +
       " noise_seed " + std::to_string(o.noise_seed);
  return s;
}

std::string run_file_name(int id, int count, Format f) {
  const int width = count > 99999 ? 9 : 5;
  char buf[32];
  std::snprintf(buf, sizeof buf, "run_%0*d", width, id);
  return buf + std::string(format_extension(f));
}

}  // namespace

Grid grid_from_toml(const std::string& text, const std::string& source) {
  const toml::table t = toml_reading::parse(text, source);
  TableReader r(t, source, "");
  Grid g;
  if (const auto f = r.string("format")) {
    try {
      g.format = format_from_name(*f);
    } catch (const std::invalid_argument& e) {
      r.fail("format", e.what());
    }
  }
  const toml::node* base = t.get("base");
  if (!base) r.fail("base", "is missing (a scenario table, or the path of a scenario file)");
  if (const auto* path = base->as_string()) {
    r.string("base");
    std::filesystem::path p(path->get());
    if (p.is_relative()) p = std::filesystem::path(source).parent_path() / p;
    g.base = scenario_from_file(p.string());
    if (g.base.hours <= 0)
      r.fail("base", "the scenario file " + p.string() + " sets no hours; a grid's base scenario must");
    try {
      check_scenario(g.base);
    } catch (const std::invalid_argument& e) {
      r.fail("base", p.string() + ": " + e.what());
    }
  } else if (const toml::table* bt = r.table("base")) {
    TableReader b(*bt, source, "base.");
    toml_reading::read_scenario(b, g.base);
    b.reject_unknown();
    toml_reading::check_read(*bt, source, "base.", g.base, ScenarioCheck{});
  }
  const toml::table* axes = r.table("axes");
  if (!axes) r.fail("axes", "is missing (faults, onsets_h, seeds)");
  TableReader a(*axes, source, "axes.");
  read_axes(a, g);
  r.reject_unknown();
  return g;
}

Grid grid_from_file(const std::string& path) {
  return grid_from_toml(toml_reading::read_file(path), path);
}

int grid_run_count(const Grid& g) { return int(run_count(g)); }

GridRun grid_run(const Grid& g, int index) {
  const size_t count = run_count(g);
  if (index < 0 || size_t(index) >= count)
    throw std::out_of_range("run index " + std::to_string(index) + " is not in the grid's 0 to " +
                            std::to_string(long(count) - 1));
  const bool with_setpoint = !g.setpoint_key.empty();
  const size_t sp_count = with_setpoint ? g.setpoint_values.size() : 1;
  const size_t noise_count = g.noise_seeds.empty() ? 1 : g.noise_seeds.size();
  const size_t per_setpoint = g.seeds.size() * noise_count;
  const size_t per_size = sp_count * per_setpoint;
  // Run order: each controller variant, each fault, each of its onsets, each
  // of its intensities, each setpoint value, each seed, each noise seed.
  const size_t per_variant = count / (g.controllers.empty() ? 1 : g.controllers.size());
  const size_t variant = size_t(index) / per_variant;
  size_t rest = size_t(index) % per_variant;
  size_t fi = 0;
  size_t sizes = 1;
  for (;; ++fi) {
    sizes = g.faults[fi] && !g.intensities.empty() ? g.intensities.size() : 1;
    const size_t runs = (g.faults[fi] ? g.onsets_h.size() : 1) * sizes * per_size;
    if (rest < runs) break;
    rest -= runs;
  }
  const int f = g.faults[fi];
  const size_t o = rest / (sizes * per_size);
  rest %= sizes * per_size;
  const size_t size_index = rest / per_size;
  rest %= per_size;
  const double sp = with_setpoint ? g.setpoint_values[rest / per_setpoint] : 0.0;
  rest %= per_setpoint;
  const std::uint32_t seed = g.seeds[rest / noise_count];
  const std::uint32_t noise_seed = g.noise_seeds.empty() ? g.base.options.noise_seed : g.noise_seeds[rest % noise_count];

  GridRun run;
  RunMeta& m = run.meta;
  m.run_id = index + 1;
  m.fault = f;
  m.onset_h = f ? g.onsets_h[o] : 0;
  m.seed = seed;
  m.has_setpoint = with_setpoint;
  m.setpoint_key = g.setpoint_key;
  m.setpoint_value = sp;
  m.setpoint_time_h = with_setpoint ? g.setpoint_time_h : 0;
  m.hours = g.base.hours;
  m.sample_s = g.base.sample_s;
  m.closed_loop = g.base.closed_loop;
  m.has_options = !g.base.options.is_default() || !g.intensities.empty() || !g.noise_seeds.empty();
  run.scenario = g.base;
  run.scenario.seed = seed;
  if (!g.controllers.empty()) {
    run.scenario.controller = g.controllers[variant];
    m.controller = g.controller_names[variant];
  }
  if (f && !g.intensities.empty()) run.scenario.options.intensity[f] = g.intensities[size_index];
  run.scenario.options.noise_seed = noise_seed;
  m.options = run.scenario.options;
  if (f) run.scenario.faults.push_back({f, m.onset_h, std::nullopt});
  if (with_setpoint) run.scenario.setpoints.push_back({g.setpoint_key, sp, g.setpoint_time_h});
  run.file = run_file_name(m.run_id, int(count), g.format);
  return run;
}

std::vector<GridRun> expand_grid(const Grid& g) {
  std::vector<GridRun> runs;
  const int count = grid_run_count(g);
  runs.reserve(size_t(count));
  for (int i = 0; i < count; ++i) runs.push_back(grid_run(g, i));
  return runs;
}

std::string build_probe() {
  // Computed once (a thread-safe static): the same for the whole life of the program.
  static const std::string probe = "run file layout " + std::to_string(kRunFileLayout) + "\n" + engine_line();
  return probe;
}

namespace {

// A scenario's line of grid_identity, up to its controller variant.
std::string scenario_identity(const Scenario& c) {
  std::string s = " hours " + number_text(c.hours) + " sample_s " + std::to_string(c.sample_s) + " seed " +
                   (c.seed ? std::to_string(*c.seed) : std::string("none")) + " closed_loop " +
                   (c.closed_loop ? "1" : "0") + " record " + std::to_string(c.record.bits);
  for (const FaultChange& f : c.faults)
    s += " fault " + std::to_string(f.flag) + "@" + number_text(f.onset_h) +
         (f.end_h ? "-" + number_text(*f.end_h) : "");
  for (const SetpointChange& p : c.setpoints)
    s += " setpoint " + p.key + "=" + number_text(p.value) + "@" + number_text(p.time_h);
  for (const ValveChange& v : c.valves)
    s += " valve " + std::to_string(v.valve) + "=" + number_text(v.percent) + "@" + number_text(v.time_h);
  for (const LoopModeChange& l : c.loop_modes)
    s += std::string(l.manual ? " manual " : " auto ") + std::to_string(l.loop) + "@" + number_text(l.time_h);
  return s + options_text(c.options);
}

std::string controller_identity(const Scenario& c) {
  return is_default(c.controller) ? "" : " controller " + controller_settings_text(c.controller);
}

}  // namespace

std::string grid_identity(const Grid& g) {
  std::string s = "plantsim dataset 1\n" + build_probe() + "format " + std::string(format_name(g.format)) + "\n";
  for (const GridRun& r : expand_grid(g)) {
    s += r.file + scenario_identity(r.scenario);
    if (!r.meta.controller.empty()) s += " variant " + r.meta.controller;
    s += controller_identity(r.scenario) + "\n";
  }
  return s;
}

std::string grid_base_identity(const Grid& g) {
  return "format " + std::string(format_name(g.format)) + "\nbase" + scenario_identity(g.base) +
         controller_identity(g.base) + "\n";
}

std::uint64_t estimated_bytes(const Grid& g) {
  const Layout layout = make_layout(g.base.record, g.base.closed_loop);
  const std::uint64_t rows = std::uint64_t(planned_rows(g.base));
  const std::uint64_t width = std::uint64_t(layout.width());
  std::uint64_t per_run = 0;
  switch (g.format) {
    case Format::csv:
      // The longest number is 24 characters ("-2.2250738585072014e-308"),
      // then a comma or the line end; a header of keys.
      per_run = rows * width * 25 + width * 64;
      break;
    case Format::hdf5: {
      // Whole chunks of each table (time and one per group), and the
      // object headers, attributes, column datasets and strings of a file
      // (76 kB beyond the chunks for 170 columns in 7 tables).
      const std::uint64_t chunk = std::uint64_t(std::clamp(long(rows), 1L, kMaxChunkRows));
      const std::uint64_t stored_rows = (rows + chunk - 1) / chunk * chunk;
      per_run = stored_rows * width * 8 + 16384 + 8192 * (layout.groups.size() + 1) + width * 256;
      break;
    }
    case Format::mat:
      // The matrices, and the cells of column keys and units with their headers.
      per_run = rows * width * 8 + 4096 + width * 256;
      break;
  }
  return (per_run + 512) * run_count(g);  // and its lines in the manifest, identity and record
}

}  // namespace plantsim
