// TOML tables read key by key, with file, line and key in every error.
#include "toml_reader.h"

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "plantsim/control.h"
#include "plantsim/input_error.h"
#include "plantsim/names.h"
#include "plantsim/number_or_key.h"
#include "plantsim/plant.h"
#include "plantsim/plant_options.h"

namespace plantsim::toml_reading {

// Reads parsed TOML into a Scenario and turns each refusal into an InputError with file, line and
// full key. A TableReader remembers the keys it was asked for, so reject_unknown must come after
// the reads, when whatever was not asked for is an error. read_scenario fills the fields, using a
// new reader with a longer prefix for each nested table or list element. check_read then runs the
// scenario checks and maps a refused field back to a line through node_at.
TableReader::TableReader(const toml::table& table, std::string file, std::string prefix)
    : table_(table), file_(std::move(file)), prefix_(std::move(prefix)) {}

// The node at a field's key: "faults[2].onset_h" (lists 1-based); null when
// the file has none.
const toml::node* node_at(const toml::table& t, const std::string& field) {
  // An empty field gives the table itself. For "faults[2].onset_h" the first pass takes "faults",
  // reads 2 between the brackets and moves to array index 1, then steps over the dot; the second
  // pass looks up "onset_h" in that element.
  const toml::node* n = &t;
  size_t i = 0;
  while (n && i < field.size()) {
    const size_t end = field.find_first_of(".[", i);
    const std::string part = field.substr(i, end - i);
    // The part is empty when one index directly follows another, as in "a[1][2]"; the node is then
    // kept for the bracket step below.
    if (!part.empty()) n = n->as_table() ? n->as_table()->get(part) : nullptr;
    i = end == std::string::npos ? field.size() : end;
    if (n && i < field.size() && field[i] == '[') {
      const size_t close = field.find(']', i);
      const size_t k = std::stoul(field.substr(i + 1, close - i - 1));
      const toml::array* a = n->as_array();
      // An index of 0 or past the end gives null, as does indexing something that is not an array.
      n = a && k >= 1 && k <= a->size() ? a->get(k - 1) : nullptr;
      i = close + 1;
    }
    if (i < field.size() && field[i] == '.') ++i;
  }
  return n;
}

const toml::node* TableReader::value(const std::string& key) { return get(key); }

const toml::node* TableReader::get(const std::string& key) {
  // Recorded even if the key is absent: asking is what makes a key known to reject_unknown.
  asked_.insert(key);
  return table_.get(key);
}

// Does not mark the key as asked, so a key that is only tested here still counts as unknown.
bool TableReader::has(const std::string& key) const { return table_.contains(key); }


void TableReader::fail(const std::string& key, const std::string& why) const {
  const toml::node* n = table_.get(key);
  // Points at the key's value, or at the start of the table when the key is absent. The typed
  // readers end with a call to this function and no return after it, so it must always throw.
  const long line = n ? long(n->source().begin.line) : long(table_.source().begin.line);
  throw InputError(file_, line, prefix_ + key, why);
}

// For errors whose place is not the key's own value, such as an element of a list or the entry
// that lacks the key.
void TableReader::fail_at(const toml::node& node, const std::string& key,
                          const std::string& why) const {
  throw InputError(file_, long(node.source().begin.line), prefix_ + key, why);
}

std::optional<double> TableReader::number(const std::string& key) {
  const toml::node* n = get(key);
  if (!n) return std::nullopt;
  // Whole numbers are widened, so 5 and 5.0 read alike.
  if (const auto* i = n->as_integer()) return double(i->get());
  if (const auto* f = n->as_floating_point()) {
    // TOML has literals for inf and nan, so a float that parses can still be unusable.
    if (!std::isfinite(f->get())) fail(key, "must be a finite number");
    return f->get();
  }
  fail(key, "must be a number");
}

std::optional<double> TableReader::hours(const std::string& key) {
  const toml::node* n = get(key);
  if (!n) return std::nullopt;
  // Goes through read_hours, which tests only the type; the range is left to check_time.
  return read_hours(*this, *n, key);
}

std::optional<long> TableReader::integer(const std::string& key) {
  const toml::node* n = get(key);
  if (!n) return std::nullopt;
  // Only a TOML integer counts: 5.0 is refused although its value is whole.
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
  // Looks at this table's own keys only. Nested tables need a reader and a check of their own.
  for (const auto& [k, node] : table_) {
    const std::string key(k.str());
    if (!asked_.count(key))
      throw InputError(file_, long(k.source().begin.line ? k.source().begin.line : node.source().begin.line),
                       prefix_ + key, "unknown key");
  }
}

toml::table parse(const std::string& text, const std::string& file) {
  // Must precede toml::parse, whose recursion on a very deep key cannot be caught as an exception.
  check_bounds(text, file);
  try {
    return toml::parse(text, file);
  } catch (const toml::parse_error& e) {
    // The parser's own exception type stops here, so callers have only InputError to handle.
    throw InputError(file, long(e.source().begin.line), "(syntax)", std::string(e.description()));
  }
}

std::string read_file(const std::string& path) {
  namespace fs = std::filesystem;
  // With an error code, status does not throw. A missing path passes both type tests and is
  // refused when the stream fails to open.
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (fs::is_directory(st)) throw InputError(path, 0, "(file)", "is a folder, not a TOML file");
  // Reading a device could block or never reach an end, so it is refused before it is opened.
  if (fs::is_character_file(st) || fs::is_block_file(st))
    throw InputError(path, 0, "(file)", "is a device, not a TOML file");
  // Binary mode avoids newline translation, so the length counted is that of the file's own bytes.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(path, 0, "(file)", "cannot be read");
  // One byte more than the limit is enough to refuse a longer file (or pipe).
  std::string text(kMaxTextBytes + 1, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  // A file shorter than the buffer sets eofbit and failbit, which is the normal case; only badbit
  // means a read error.
  if (in.bad()) throw InputError(path, 0, "(file)", "cannot be read");
  // Cuts the buffer to the bytes received. A file over the limit keeps kMaxTextBytes + 1 of them,
  // enough for check_bounds to refuse it.
  text.resize(size_t(in.gcount()));
  return text;
}

double read_hours(TableReader& r, const toml::node& node, const std::string& key) {
  if (const auto* i = node.as_integer()) return double(i->get());
  if (const auto* f = node.as_floating_point()) return f->get();
  r.fail_at(node, key, "must be a time in hours (a number)");
}

int number_or_key_at(TableReader& r, const toml::node& node, const std::string& key, NameTable table) {
  // An integer is turned into text so that numbers and keys take the same lookup, with the same
  // refusals: 3 goes in as "3".
  std::string text;
  if (const auto* i = node.as_integer())
    text = std::to_string(i->get());
  else if (const auto* s = node.as_string())
    text = s->get();
  else
    r.fail_at(node, key, std::string("must be a ") + name_table_what(table) + " number 1 to " +
                             std::to_string(name_table_count(table)) + " or its key");
  try {
    return number_or_key(table, text);
  } catch (const std::invalid_argument& e) {
    r.fail_at(node, key, e.what());
  }
}

int read_flag(TableReader& r, const toml::node& node, const std::string& key, bool none_allowed) {
  // Zero means no flag and is accepted only as a TOML integer and only where the caller allows it.
  // Anything else goes to the table lookup.
  if (const auto* i = node.as_integer(); none_allowed && i && i->get() == 0) return 0;
  return number_or_key_at(r, node, key, NameTable::disturbance);
}

int numbered(TableReader& r, const toml::node& element, const std::string& key, NameTable table) {
  // Tested first so that a missing key is reported at the element's line with a hint of what
  // belongs there. The value call below then marks the key as asked.
  if (!r.has(key))
    r.fail_at(element, key, std::string("is missing (a ") + name_table_what(table) + " number 1 to " +
                                std::to_string(name_table_count(table)) + " or its key)");
  return number_or_key_at(r, *r.value(key), key, table);
}

namespace {

// A value an entry (node n) must give: its absence names what belongs there.
template <class T>
T required(TableReader& e, const toml::node& n, const std::string& key, std::optional<T> v,
           const std::string& what) {
  // The optional is read by the caller before this call, so a value of the wrong type has already
  // been refused, and an empty one can only mean an absent key.
  if (!v) e.fail_at(n, key, "is missing (" + what + ")");
  return *v;
}

// The optional note of the event at key (e), at time_h, into s's notes.
void read_note(TableReader& e, const std::string& key, double time_h, Scenario& s) {
  const std::optional<std::string> note = e.string("note");
  if (!note) return;
  // The limit is in bytes, so a note with non-ASCII letters reaches it with fewer characters.
  if (note->size() > kMaxNoteBytes)
    e.fail("note", "is " + std::to_string(note->size()) + " bytes long: a note has at most " +
                       std::to_string(kMaxNoteBytes));
  s.notes.push_back({key, time_h, *note});
}

// The time at key of an event table (node n).
double event_time(TableReader& e, const toml::node& n, const std::string& key = "time_h") {
  return required(e, n, key, e.hours(key), "time in hours");
}

// A fault has no time_h, so its note is dated by its onset. As a non-template overload this wins
// over the template below.
double event_time_of(const FaultChange& c) { return c.onset_h; }
template <class Change>
double event_time_of(const Change& c) { return c.time_h; }

TableReader element_reader(TableReader& r, const toml::node& n, const std::string& key, size_t i) {
  // Names count from 1: i = 1 under "faults" gives "faults[2]", and an error inside reads
  // "faults[2].onset_h", the form node_at can follow.
  const std::string name = key + "[" + std::to_string(i + 1) + "]";
  const toml::table* t = n.as_table();
  if (!t) r.fail_at(n, name, "must be a table");
  return TableReader(*t, r.file(), r.full_key(name) + ".");
}

// The list at key, when given, replaces out: each element a table read by
// read_one(reader, node), with no keys left over.
// Each element's optional note goes into s's notes (those of a list it
// replaces are dropped with it).
template <class Change, class ReadOne>
void read_list(TableReader& r, const std::string& key, std::vector<Change>& out, ReadOne read_one,
               Scenario& s) {
  const toml::array* a = r.array(key);
  // An absent list leaves both the entries and their notes alone, while an empty one clears both.
  if (!a) return;
  out.clear();
  // The bracket is part of the prefix so that only this list's notes match, not those of a list
  // whose name merely starts the same way.
  const std::string prefix = key + "[";
  s.notes.erase(std::remove_if(s.notes.begin(), s.notes.end(),
                               [&](const ScenarioNote& n) { return n.event.rfind(prefix, 0) == 0; }),
                s.notes.end());
  for (size_t i = 0; i < a->size(); ++i) {
    TableReader e = element_reader(r, (*a)[i], key, i);
    const Change c = read_one(e, (*a)[i]);
    // Must come before reject_unknown, since reading the note is what makes "note" a known key. It
    // also needs the finished entry for its time.
    read_note(e, key + "[" + std::to_string(i + 1) + "]", event_time_of(c), s);
    e.reject_unknown();
    out.push_back(c);
  }
}

void read_faults(TableReader& r, Scenario& s) {
  read_list(r, "faults", s.faults, [&](TableReader& f, const toml::node& n) {
    FaultChange c;
    c.flag = numbered(f, n, "flag", NameTable::disturbance);
    c.onset_h = event_time(f, n, "onset_h");
    // Stays empty when absent: the fault then has no end of its own.
    c.end_h = f.hours("end_h");
    return c;
  }, s);
}

void read_setpoints(TableReader& r, Scenario& s) {
  read_list(r, "setpoints", s.setpoints, [&](TableReader& p, const toml::node& n) {
    SetpointChange c;
    // A setpoint given by number is stored under its key, the form check_scenario looks up again.
    c.key = setpoint_name(numbered(p, n, "key", NameTable::setpoint)).key;
    c.value = required(p, n, "value", p.number("value"), "the new setpoint value");
    c.time_h = event_time(p, n);
    return c;
  }, s);
}

// A library check on a value read at key: its refusal becomes the file's
// error at that key ("value ... is not allowed: ...").
template <class Check>
void check_at(TableReader& r, const std::string& key, Check check) {
  try {
    // The check gets the word "value" as the name to use, because the error already carries the
    // real key.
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
  // Indexed by flag number, with element 0 unused. It catches a flag given once by number and once
  // by key, which TOML sees as two different keys.
  bool given[kFlagCount + 1] = {};
  for (const auto& [k, node] : *t) {
    const std::string key(k.str());
    int flag = 0;
    try {
      flag = number_or_key(NameTable::disturbance, key);
    } catch (const std::invalid_argument&) {
      in.fail(key, "is not a disturbance flag: give its number, 1 to 20, or its key, such as feed_3_loss");
    }
    if (given[flag]) in.fail(key, "gives flag " + std::to_string(flag) + " a second intensity");
    given[flag] = true;
    // The key comes from the table being walked, so number finds it and either returns a value or
    // throws; the dereference cannot meet an empty optional.
    const double v = *in.number(key);
    check_at(in, key, [&](const char* what) { check_intensity(flag, v, what); });
    // Flags the table does not name keep the intensity they had. No reject_unknown is needed, as a
    // key that is not a flag was refused above.
    s.options.intensity[flag] = v;
  }
}

// [noise]: the two noise scales, the random streams and the noise seed.
void read_noise(TableReader& r, Scenario& s) {
  const toml::table* t = r.table("noise");
  // Without the table nothing changes, and within it each absent key keeps its current option.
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
    check_at(n, "streams", [&](const char* k) { o.streams = random_streams_from_name(*v, k); });
  if (const auto v = n.integer("seed")) {
    // Checked before narrowing to 32 bits: cast first, 4294967297 would wrap to 1 and look like a
    // valid seed.
    check_at(n, "seed", [&](const char* k) { check_seed(double(*v), k); });
    o.noise_seed = std::uint32_t(*v);
  }
  n.reject_unknown();
}

}  // namespace

void read_controller_setting(TableReader& r, const std::string& key, const std::string& setting, const toml::node& n,
                  ControllerVariant& v) {
  try {
    // Switches and numbers share one double: true becomes 1 and false 0. Text goes through
    // controller_value, which needs the setting's name because "x0.25" is a factor on that
    // setting's base value.
    double x = 0;
    if (const auto* b = n.as_boolean())
      x = b->get() ? 1 : 0;
    else if (const auto* s = n.as_string())
      x = controller_value(setting, s->get());
    else if (n.is_number())
      x = n.value<double>().value();
    else
      r.fail_at(n, key, "must be a number, xF (F times the base design's value) or true/false");
    controller_setting(v, setting);  // an unknown key is the refusal, whatever the value
    // Once both kinds are a double, 1 and true look the same, so the node's type is compared with
    // the kind of setting here. A switch given as 1 or as text is refused, and so is a gain given
    // as true.
    if (n.is_boolean() != is_controller_switch(setting))
      r.fail_at(n, key, n.is_boolean() ? "must be a number, not true or false" : "must be true or false");
    set_controller_setting(v, setting, x);
  } catch (const std::invalid_argument& e) {
    r.fail_at(n, key, e.what());
  }
}

void read_controller(TableReader& c, ControllerVariant& v) {
  for (const auto& [k, node] : c.entries()) {
    const std::string key(k.str());
    // Skips keys a caller has already read from the same table, so a controller table may carry
    // other keys if they are asked for first.
    if (c.asked(key)) continue;
    // Marks the key as asked, so that a later reject_unknown on this reader accepts it.
    c.value(key);
    // The one setting that belongs to no loop: it stands directly in the table and is its own
    // setting name.
    if (key == kOverridesKey) {
      read_controller_setting(c, key, key, node, v);
      continue;
    }
    const toml::table* loop = node.as_table();
    if (!loop)
      c.fail_at(node, key, "must be a loop's table of parameters, e.g. " + key + " = { gain = \"x0.25\" }, or overrides");
    std::string loop_key;
    try {
      // A loop may be given by number or key; its key is what setting names are built from.
      loop_key = loop_name(number_or_key(NameTable::loop, key)).key;
    } catch (const std::invalid_argument& e) {
      c.fail_at(node, key, e.what());
    }
    TableReader l(*loop, c.file(), c.full_key(key + "."));
    for (const auto& [pk, pn] : *loop) {
      const std::string param(pk.str());
      l.value(param);
      // Errors name the key as written in the file, while the setting uses the loop's key: "gain"
      // under separator_temp becomes "separator_temp.gain".
      read_controller_setting(l, param, loop_key + "." + param, pn, v);
    }
  }
}

namespace {

void read_valves(TableReader& r, Scenario& s) {
  read_list(r, "valves", s.valves, [&](TableReader& v, const toml::node& n) {
    ValveChange c;
    c.valve = numbered(v, n, "valve", NameTable::valve);
    // Only the type is tested here. The 0 to 100 range is enforced by check_scenario, which also
    // covers scenarios that did not come from a file.
    c.percent = required(v, n, "percent", v.number("percent"), "the valve command, 0 to 100 %");
    c.time_h = event_time(v, n);
    return c;
  }, s);
}

void read_loop_modes(TableReader& r, Scenario& s) {
  read_list(r, "loop_modes", s.loop_modes, [&](TableReader& m, const toml::node& n) {
    LoopModeChange c;
    c.loop = numbered(m, n, "loop", NameTable::loop);
    // Has no default, so an entry that leaves the direction of the change open is refused.
    c.manual = required(m, n, "manual", m.boolean("manual"), "true: manual, false: automatic");
    c.time_h = event_time(m, n);
    return c;
  }, s);
}

}  // namespace

void read_scenario(TableReader& r, Scenario& s) {
  // A key that is absent leaves the field as the caller set it, so s may hold defaults or an
  // earlier scenario. The caller runs reject_unknown afterwards.
  if (const auto h = r.number("hours")) s.hours = *h;
  if (const auto v = r.integer("sample_s")) s.sample_s = *v;
  if (const auto v = r.integer("seed")) {
    // Tested on the wide integer, before the cast to 32 bits could wrap it into range.
    if (*v < 1 || *v > kSeedMax)
      r.fail("seed", "must be a whole number from 1 to " + std::to_string(kSeedMax));
    s.seed = std::uint32_t(*v);
  }
  if (const auto v = r.boolean("closed_loop")) s.closed_loop = *v;
  if (const toml::array* a = r.array("record")) {
    // The list replaces the groups set before rather than adding to them, so an empty list leaves
    // none.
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
  // A table of settings, or their text: controller = "separator_temp.gain=x0.25".
  if (const toml::node* n = r.value("controller")) {
    // Both forms change s.controller in place, on top of the settings it already holds.
    if (const auto* text = n->as_string()) {
      try {
        set_controller_settings(s.controller, text->get());
      } catch (const std::invalid_argument& e) {
        r.fail("controller", e.what());
      }
    } else if (const toml::table* t = n->as_table()) {
      TableReader c(*t, r.file(), r.full_key("controller."));
      read_controller(c, s.controller);
    } else {
      r.fail("controller", "must be a table of loops' settings or their text \"LOOP.PARAMETER=VALUE,...\"");
    }
  }
  // Runs after all the lists are read, as each appends its own notes. Being stable, it keeps
  // reading order at equal times: with both read here at 2 h, a fault's note stays ahead of a
  // valve's.
  std::stable_sort(s.notes.begin(), s.notes.end(), [](const ScenarioNote& a, const ScenarioNote& b) {
    return a.time_h < b.time_h;
  });
}

void check_read(const toml::table& t, const std::string& file, const std::string& prefix, const Scenario& s,
                const ScenarioCheck& how) {
  try {
    check_scenario(s, how);
  } catch (const ScenarioError& e) {
    // The line of the key the refusal names, else of the element or list
    // it belongs to ("faults[2].end_h", "faults[2]", "faults"), else the
    // table's.
    long line = long(t.source().begin.line);
    // A missing key has no line of its own, so the path is shortened until something is found. If
    // "faults[2].end_h" is absent, the cut at the dot leaves "faults[2]", and a cut at the bracket
    // would leave "faults".
    for (std::string f = e.field(); !f.empty();) {
      if (const toml::node* n = node_at(t, f)) {
        line = long(n->source().begin.line);
        break;
      }
      const size_t cut = f.find_last_of(".[");
      // With no separator left the path becomes empty, which ends the loop and keeps the table's
      // line.
      f.resize(cut == std::string::npos ? 0 : cut);
    }
    std::string why = e.why();
    if (!e.also().empty()) why += " (" + prefix + e.also() + ")";
    // Names the full field even when the line is that of an enclosing element.
    throw InputError(file, line, prefix + e.field(), why);
  }
}

}  // namespace plantsim::toml_reading
