// TOML tables read key by key, with file, line and key in every error.
#include "toml_reader.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "plantsim/number_text.h"
#include "plantsim/control.h"
#include "plantsim/input_error.h"
#include "plantsim/names.h"
#include "plantsim/plant.h"
#include "plantsim/plant_options.h"

namespace plantsim::toml_reading {

TableReader::TableReader(const toml::table& table, std::string file, std::string prefix)
    : table_(table), file_(std::move(file)), prefix_(std::move(prefix)) {}

const toml::node* TableReader::get(const std::string& key) {
  asked_.insert(key);
  return table_.get(key);
}

bool TableReader::has(const std::string& key) const { return table_.contains(key); }

bool TableReader::peek_string(const std::string& key) const {
  const toml::node* n = table_.get(key);
  return n && n->is_string();
}

void TableReader::fail(const std::string& key, const std::string& why) const {
  const toml::node* n = table_.get(key);
  const long line = n ? long(n->source().begin.line) : long(table_.source().begin.line);
  throw InputError(file_, line, prefix_ + key, why);
}

void TableReader::fail_at(const toml::node& node, const std::string& key,
                          const std::string& why) const {
  throw InputError(file_, long(node.source().begin.line), prefix_ + key, why);
}

std::optional<double> TableReader::number(const std::string& key) {
  const toml::node* n = get(key);
  if (!n) return std::nullopt;
  if (const auto* i = n->as_integer()) return double(i->get());
  if (const auto* f = n->as_floating_point()) {
    if (!std::isfinite(f->get())) fail(key, "must be a finite number");
    return f->get();
  }
  fail(key, "must be a number");
}

std::optional<double> TableReader::hours(const std::string& key) {
  const toml::node* n = get(key);
  if (!n) return std::nullopt;
  return read_hours(*this, *n, key);
}

std::optional<long> TableReader::integer(const std::string& key) {
  const toml::node* n = get(key);
  if (!n) return std::nullopt;
  if (const auto* i = n->as_integer()) return long(i->get());
  fail(key, "must be a whole number (no decimal point)");
}

std::optional<bool> TableReader::boolean(const std::string& key) {
  const toml::node* n = get(key);
  if (!n) return std::nullopt;
  if (const auto* b = n->as_boolean()) return b->get();
  fail(key, "must be true or false");
}

std::optional<std::string> TableReader::string(const std::string& key) {
  const toml::node* n = get(key);
  if (!n) return std::nullopt;
  if (const auto* s = n->as_string()) return s->get();
  fail(key, "must be a string");
}

const toml::array* TableReader::array(const std::string& key) {
  const toml::node* n = get(key);
  if (!n) return nullptr;
  if (const auto* a = n->as_array()) return a;
  fail(key, "must be an array");
}

const toml::table* TableReader::table(const std::string& key) {
  const toml::node* n = get(key);
  if (!n) return nullptr;
  if (const auto* t = n->as_table()) return t;
  fail(key, "must be a table");
}

void TableReader::reject_unknown() const {
  for (const auto& [k, node] : table_) {
    const std::string key(k.str());
    if (!asked_.count(key))
      throw InputError(file_, long(k.source().begin.line ? k.source().begin.line : node.source().begin.line),
                       prefix_ + key, "unknown key");
  }
}

toml::table parse(const std::string& text, const std::string& file) {
  check_bounds(text, file);
  try {
    return toml::parse(text, file);
  } catch (const toml::parse_error& e) {
    throw InputError(file, long(e.source().begin.line), "(syntax)", std::string(e.description()));
  }
}

std::string read_file(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (fs::is_directory(st)) throw InputError(path, 0, "(file)", "is a folder, not a TOML file");
  if (fs::is_character_file(st) || fs::is_block_file(st))
    throw InputError(path, 0, "(file)", "is a device, not a TOML file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(path, 0, "(file)", "cannot be read");
  // One byte more than the limit is enough to refuse a longer file (or pipe).
  std::string text(kMaxTextBytes + 1, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  if (in.bad()) throw InputError(path, 0, "(file)", "cannot be read");
  text.resize(size_t(in.gcount()));
  return text;
}

double read_hours(TableReader& r, const toml::node& node, const std::string& key) {
  double h = 0;
  if (const auto* i = node.as_integer())
    h = double(i->get());
  else if (const auto* f = node.as_floating_point())
    h = f->get();
  else
    r.fail_at(node, key, "must be a time in hours (a number)");
  if (!std::isfinite(h) || h < 0 || h > kMaxHours)
    r.fail_at(node, key, "must be a time in hours from 0 to " + std::to_string(long(kMaxHours)));
  return h;
}

int read_flag(TableReader& r, const toml::node& node, const std::string& key, bool none_allowed) {
  const long lo = none_allowed ? 0 : 1;
  const std::string allowed = none_allowed ? "a disturbance flag 1 to 20 (or its key), or 0 for none"
                                           : "a disturbance flag 1 to 20, or its key";
  if (const auto* i = node.as_integer()) {
    if (i->get() < lo || i->get() > kFlagCount) r.fail_at(node, key, "must be " + allowed);
    return int(i->get());
  }
  if (const auto* s = node.as_string()) {
    try {
      return disturbance_number(s->get());
    } catch (const std::invalid_argument& e) {
      r.fail_at(node, key, e.what());
    }
  }
  r.fail_at(node, key, "must be " + allowed);
}

int numbered(TableReader& r, const toml::node& element, const std::string& key, const char* what,
             int count, int (*by_key)(std::string_view)) {
  const std::string allowed = std::string("a ") + what + " number 1 to " + std::to_string(count) +
                              " or its key";
  if (r.peek_string(key)) {
    try {
      return by_key(*r.string(key));
    } catch (const std::exception& e) {
      r.fail(key, e.what());
    }
  }
  const auto k = r.integer(key);
  if (!k) r.fail_at(element, key, "is missing (" + allowed + ")");
  if (*k < 1 || *k > count) r.fail(key, "must be " + allowed);
  return int(*k);
}

namespace {

// An event time read at key of r: it must come before the run's last step
// when the run's length is known by now (an event there would never act).
void check_acts(TableReader& r, const std::string& key, double time_h, const Scenario& s) {
  if (s.hours > 0 && step_index(time_h) >= step_index(s.hours))
    r.fail(key, "at " + number_text(time_h) + " h comes at or after the end of the run (hours = " +
                    number_text(s.hours) + ") and would never act");
}

// A value an entry (node n) must give: its absence names what belongs there.
template <class T>
T required(TableReader& e, const toml::node& n, const std::string& key, std::optional<T> v,
           const std::string& what) {
  if (!v) e.fail_at(n, key, "is missing (" + what + ")");
  return *v;
}

// The time at key of an event table (node n), which must act within the run.
double event_time(TableReader& e, const toml::node& n, const Scenario& s,
                  const std::string& key = "time_h") {
  const double time = required(e, n, key, e.hours(key), "time in hours");
  check_acts(e, key, time, s);
  return time;
}

TableReader element_reader(TableReader& r, const toml::node& n, const std::string& key, size_t i) {
  const std::string name = key + "[" + std::to_string(i + 1) + "]";
  const toml::table* t = n.as_table();
  if (!t) r.fail_at(n, name, "must be a table");
  return TableReader(*t, r.file(), r.full_key(name) + ".");
}

// The list at key, when given, replaces out: each element a table read by
// read_one(reader, node), with no keys left over.
template <class Change, class ReadOne>
void read_list(TableReader& r, const std::string& key, std::vector<Change>& out, ReadOne read_one) {
  const toml::array* a = r.array(key);
  if (!a) return;
  out.clear();
  for (size_t i = 0; i < a->size(); ++i) {
    TableReader e = element_reader(r, (*a)[i], key, i);
    const Change c = read_one(e, (*a)[i]);
    e.reject_unknown();
    out.push_back(c);
  }
}

void read_faults(TableReader& r, Scenario& s) {
  read_list(r, "faults", s.faults, [&](TableReader& f, const toml::node& n) {
    FaultChange c;
    c.flag = numbered(f, n, "flag", "disturbance flag", kFlagCount, &disturbance_number);
    c.onset_h = event_time(f, n, s, "onset_h");
    c.end_h = f.hours("end_h");
    if (c.end_h && step_index(*c.end_h) <= step_index(c.onset_h)) f.fail("end_h", "must come after onset_h");
    return c;
  });
}

void read_setpoints(TableReader& r, Scenario& s) {
  read_list(r, "setpoints", s.setpoints, [&](TableReader& p, const toml::node& n) {
    SetpointChange c;
    const int number = numbered(p, n, "key", "setpoint", setpoint_count(), &setpoint_number);
    c.key = setpoint_name(number).key;
    c.value = required(p, n, "value", p.number("value"), "the new setpoint value");
    try {
      check_setpoint_value(number, c.value);
    } catch (const std::invalid_argument& e) {
      p.fail("value", e.what());
    }
    c.time_h = event_time(p, n, s);
    return c;
  });
}

// A flag named by its number ("6") or its key ("feed_3_loss"); 0 if neither.
int flag_of_key(const std::string& key) {
  if (!key.empty() && key.size() <= 2 && key.find_first_not_of("0123456789") == std::string::npos) {
    const int k = std::stoi(key);
    return k >= 1 && k <= kFlagCount ? k : 0;
  }
  try {
    return disturbance_number(key);
  } catch (const std::invalid_argument&) {
    return 0;
  }
}

// A library check on a value read at key: its refusal becomes the file's
// error at that key ("value ... is not allowed: ...").
template <class Check>
void check_at(TableReader& r, const std::string& key, Check check) {
  try {
    check("value");
  } catch (const std::invalid_argument& e) {
    r.fail(key, e.what());
  }
}

// [intensity]: a size per flag, by number or key, each flag at most once.
void read_intensity(TableReader& r, Scenario& s) {
  const toml::table* t = r.table("intensity");
  if (!t) return;
  TableReader in(*t, r.file(), r.full_key("intensity."));
  bool given[kFlagCount + 1] = {};
  for (const auto& [k, node] : *t) {
    const std::string key(k.str());
    const int flag = flag_of_key(key);
    if (flag == 0)
      in.fail(key, "is not a disturbance flag: give its number, 1 to 20, or its key, such as feed_3_loss");
    if (given[flag]) in.fail(key, "gives flag " + std::to_string(flag) + " a second intensity");
    given[flag] = true;
    const double v = *in.number(key);
    check_at(in, key, [&](const char* what) { check_intensity(flag, v, what); });
    s.options.intensity[flag] = v;
  }
}

// [noise]: the two noise scales, the random streams and the noise seed.
void read_noise(TableReader& r, Scenario& s) {
  const toml::table* t = r.table("noise");
  if (!t) return;
  TableReader n(*t, r.file(), r.full_key("noise."));
  PlantOptions& o = s.options;
  if (const auto v = n.number("meas_scale")) {
    check_at(n, "meas_scale", [&](const char* k) { check_noise_scale(*v, k); });
    o.meas_noise_scale = *v;
  }
  if (const auto v = n.number("analyzer_scale")) {
    check_at(n, "analyzer_scale", [&](const char* k) { check_noise_scale(*v, k); });
    o.analyzer_noise_scale = *v;
  }
  if (const auto v = n.string("streams"))
    check_at(n, "streams", [&](const char* k) { o.streams = random_streams_from_name(v->c_str(), k); });
  if (const auto v = n.integer("seed")) {
    check_at(n, "seed", [&](const char* k) { check_seed(double(*v), k); });
    o.noise_seed = std::uint32_t(*v);
  }
  n.reject_unknown();
}

void read_valves(TableReader& r, Scenario& s) {
  read_list(r, "valves", s.valves, [&](TableReader& v, const toml::node& n) {
    ValveChange c;
    c.valve = numbered(v, n, "valve", "valve", kValveCount, &valve_number);
    c.percent = required(v, n, "percent", v.number("percent"), "the valve command, 0 to 100 %");
    if (!(c.percent >= 0 && c.percent <= 100)) v.fail("percent", "must be from 0 to 100");
    c.time_h = event_time(v, n, s);
    return c;
  });
}

void read_loop_modes(TableReader& r, Scenario& s) {
  read_list(r, "loop_modes", s.loop_modes, [&](TableReader& m, const toml::node& n) {
    LoopModeChange c;
    c.loop = numbered(m, n, "loop", "loop", loop_count(), &loop_number);
    c.manual = required(m, n, "manual", m.boolean("manual"), "true: manual, false: automatic");
    c.time_h = event_time(m, n, s);
    return c;
  });
}

}  // namespace

void read_scenario(TableReader& r, Scenario& s) {
  if (const auto h = r.number("hours")) {
    if (*h <= 0 || *h > kMaxHours)
      r.fail("hours", "must be more than 0 and at most " + std::to_string(long(kMaxHours)));
    if (step_index(*h) < 1) r.fail("hours", "must be at least one step (1 s); got " + number_text(*h));
    s.hours = *h;
  }
  if (const auto v = r.integer("sample_s")) {
    if (*v < 1 || *v > kMaxSampleSeconds)
      r.fail("sample_s", "must be a whole number of seconds from 1 to " + std::to_string(kMaxSampleSeconds));
    s.sample_s = *v;
  }
  if (const auto v = r.integer("seed")) {
    if (*v < 1 || *v > kSeedMax)
      r.fail("seed", "must be a whole number from 1 to " + std::to_string(kSeedMax));
    s.seed = std::uint32_t(*v);
  }
  if (const auto v = r.boolean("closed_loop")) s.closed_loop = *v;
  if (const toml::array* a = r.array("record")) {
    s.record = GroupSet{};
    for (const toml::node& n : *a) {
      const auto* name = n.as_string();
      if (!name) r.fail_at(n, "record", "must list group names as strings");
      try {
        s.record.add(group_from_name(name->get()));
      } catch (const std::invalid_argument& e) {
        r.fail_at(n, "record", e.what());
      }
    }
  }
  read_faults(r, s);
  read_setpoints(r, s);
  read_intensity(r, s);
  read_noise(r, s);
  read_valves(r, s);
  read_loop_modes(r, s);
}

}  // namespace plantsim::toml_reading
