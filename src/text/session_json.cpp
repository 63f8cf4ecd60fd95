// A session's event log and whole snapshots as JSON, for hosts that hand
// them on or keep them in a file (the console's page).
#include <cmath>
#include <limits>
#include <stdexcept>

#include "plantsim/names.h"
#include "plantsim/session.h"
#include "text/json.h"
#include "text/plant_options_json.h"

namespace plantsim {

namespace {

// snapshot_from_json accepts only this format and version. If the members it requires change, the
// version has to change too, so that a document with the former members is refused by its version
// and not by a missing member.
constexpr const char* kSnapshotFormat = "plant-session-snapshot";
constexpr int kSnapshotVersion = 1;

// Shared by log_json and the log of a snapshot. The reader looks for these same keys, so a renamed
// key must be renamed in snapshot_from_json as well.
Json log_entry(const LogEntry& e) {
  return {{"time_h", e.time_h}, {"step", e.step}, {"source", e.source}, {"kind", change_kind_name(e.kind)},
          {"item", e.item}, {"old", e.old_value}, {"new", e.new_value}};
}

template <class Array>
Json numbers(const Array& a) {
  // These arrays are indexed from 1 to size, so a[1] becomes element 0 of the list. Field::numbers
  // is the inverse.
  Json j = Json::array();
  for (int k = 1; k <= Array::size; ++k) j.push_back(a[k]);
  return j;
}

// params_of reads this back by the same keys. The loops are told apart only by their place in the
// list.
Json params_value(const ControllerParams& p) {
  Json loops = Json::array();
  for (const LoopParams& l : p.loop)
    loops.push_back({{"setpoint", l.setpoint}, {"gain", l.gain}, {"reset_h", l.reset_h},
                     {"sample_steps", l.sample_steps}, {"out_lo", l.out_lo}, {"out_hi", l.out_hi},
                     {"filter_h", l.filter_h}});
  return {{"loops", loops}, {"feed_1_at_full_index", p.feed_1_at_full_index}};
}

// control_of reads manual, primed and started as whole numbers, 0 or 1, and would refuse true or
// false, so they have to go out as numbers.
Json control_value(const ControllerState& s) {
  Json loops = Json::array();
  for (const LoopState& l : s.loop)
    loops.push_back({{"output", l.output}, {"last_meas", l.last_meas}, {"filtered", l.filtered},
                     {"last_seen", l.last_seen}, {"manual", l.manual}, {"primed", l.primed}});
  return {{"loops", loops}, {"steps", s.steps}, {"start_time_h", s.start_time_h},
          {"last_time_h", s.last_time_h}, {"started", s.started}};
}

// One member of the document as the reader meets it: its path for the
// messages ("plant.state[3]") and its value.
class Field {
 public:
  // Only a reference to the value is kept, so the parsed document must outlive each Field made
  // from it.
  Field(const Json& value, std::string path) : value_(value), path_(std::move(path)) {}

  // The path grows with each step down: "plant" from the top, then "plant.state". The object test
  // comes first, so a list or number in the wrong place is reported as such and not as a missing
  // member.
  Field operator[](const char* key) const {
    if (!value_.is_object()) fail("is not an object");
    const auto it = value_.find(key);
    const std::string path = path_.empty() ? key : path_ + "." + key;
    if (it == value_.end()) throw std::invalid_argument("snapshot: " + path + " is missing");
    return Field(*it, path);
  }
  // The index is not checked here: call size or list first. It counts from 0 but the message
  // counts from 1, so at(2) of plant.state is reported as plant.state[3].
  Field at(std::size_t i) const { return Field(value_[i], path_ + "[" + std::to_string(i + 1) + "]"); }
  std::size_t size(std::size_t wanted) const {
    if (!value_.is_array() || value_.size() != wanted)
      fail("must be a list of " + std::to_string(wanted) + (value_.is_array() ? ", has " + std::to_string(value_.size()) : ""));
    return wanted;
  }
  std::size_t list() const {
    if (!value_.is_array()) fail("must be a list");
    return value_.size();
  }
  bool is_null() const { return value_.is_null(); }

  // Accepts whole numbers too: json_text writes the double 2.0 as 2, which the parser stores as an
  // integer.
  double number() const {
    if (!value_.is_number()) fail("must be a number");
    return value_.get<double>();
  }
  // A whole number from lo to hi.
  std::int64_t whole(std::int64_t lo, std::int64_t hi) const {
    // The parser stores a number without a minus sign as unsigned. It is compared with hi as
    // unsigned before the cast, because a number such as 2^63 would turn negative in an int64.
    // This needs hi to be zero or more. A number with a fraction or exponent, even 3.0, is stored
    // as a double and refused.
    const bool ok = value_.is_number_unsigned()
                        ? value_.get<std::uint64_t>() <= std::uint64_t(hi) && std::int64_t(value_.get<std::uint64_t>()) >= lo
                        : value_.is_number_integer() && value_.get<std::int64_t>() >= lo && value_.get<std::int64_t>() <= hi;
    if (!ok) fail("must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return value_.get<std::int64_t>();
  }
  bool flag() const {
    if (!value_.is_boolean()) fail("must be true or false");
    return value_.get<bool>();
  }
  const std::string& text() const {
    if (!value_.is_string()) fail("must be a text");
    return value_.get_ref<const std::string&>();
  }
  template <class Array>
  void numbers(Array& a) const {
    // The length is checked before the loop, so at stays within the list.
    size(Array::size);
    for (int k = 1; k <= Array::size; ++k) a[k] = at(std::size_t(k - 1)).number();
  }
  // Being noreturn, it lets kind_of end without a return after its last line. The empty path of
  // the top field is named "the document".
  [[noreturn]] void fail(const std::string& what) const {
    throw std::invalid_argument("snapshot: " + (path_.empty() ? std::string("the document") : path_) + " " + what);
  }

 private:
  const Json& value_;
  std::string path_;
};

// Compares with the names that change_kind_name gives, the same ones the writer uses. A new change
// kind has to be added to this list and to the message, or its snapshots cannot be read back.
ChangeKind kind_of(const Field& f) {
  const std::string& name = f.text();
  for (ChangeKind k : {ChangeKind::fault, ChangeKind::setpoint, ChangeKind::valve, ChangeKind::loop_mode,
                       ChangeKind::alarm, ChangeKind::acknowledge})
    if (name == change_kind_name(k)) return k;
  f.fail("'" + name + "' is not a change kind; allowed: fault, setpoint, valve, loop_mode, alarm, acknowledge");
}

constexpr std::int64_t kMaxSteps = std::int64_t(1) << 53;  // steps count exactly as doubles up to here
constexpr std::int64_t kMaxItem = 1 << 30;  // an item's range is the session's to check
// sample_steps is narrowed to 32 bits after the check, so this is the largest count that survives
// the cast.
constexpr std::int32_t kMaxCount = std::numeric_limits<std::int32_t>::max();

// The inverse of plant_options_value, used both for the session's options and for the plant's own.
// The length of the intensity list is settled before its elements are read.
PlantOptions plant_options_of(const Field& f) {
  PlantOptions o;
  f["intensity"].size(kFlagCount);
  for (int k = 1; k <= kFlagCount; ++k) o.intensity[k] = f["intensity"].at(std::size_t(k - 1)).number();
  o.meas_noise_scale = f["meas_noise_scale"].number();
  o.analyzer_noise_scale = f["analyzer_noise_scale"].number();
  o.streams = random_streams_from_name(f["streams"].text().c_str(), "options.streams");
  o.noise_seed = std::uint32_t(f["noise_seed"].whole(1, kSeedMax));
  return o;
}

// loops[i] = read(f.loops[i + 1]) for every controller loop.
template <class Loop, class Read>
void read_loops(const Field& f, Loop (&loops)[kControllerLoopCount], const Read& read) {
  const Field list = f["loops"];
  // Exactly one entry for each controller loop is required; a shorter list would send at past its
  // end.
  list.size(kControllerLoopCount);
  for (std::size_t i = 0; i < std::size_t(kControllerLoopCount); ++i) loops[i] = read(list.at(i));
}

ControllerParams params_of(const Field& f) {
  ControllerParams p{};
  read_loops(f, p.loop, [](const Field& l) {
    // The values fill the struct by position, so this order must follow the declaration of
    // LoopParams. Braces evaluate from left to right, so the first bad member in this order is the
    // one reported.
    return LoopParams{l["setpoint"].number(), l["gain"].number(), l["reset_h"].number(),
                      std::int32_t(l["sample_steps"].whole(1, kMaxCount)), l["out_lo"].number(),
                      l["out_hi"].number(), l["filter_h"].number()};
  });
  p.feed_1_at_full_index = f["feed_1_at_full_index"].number();
  return p;
}

ControllerState control_of(const Field& f) {
  ControllerState s{};
  read_loops(f, s.loop, [](const Field& l) {
    // Filled by position as well, in the order LoopState declares its members.
    return LoopState{l["output"].number(), l["last_meas"].number(), l["filtered"].number(),
                     l["last_seen"].number(), std::int32_t(l["manual"].whole(0, 1)),
                     std::int32_t(l["primed"].whole(0, 1))};
  });
  s.steps = f["steps"].whole(0, kMaxSteps);
  s.start_time_h = f["start_time_h"].number();
  s.last_time_h = f["last_time_h"].number();
  s.started = std::int32_t(f["started"].whole(0, 1));
  return s;
}

// Which loops a controller variant holds in manual from the start, loop 1 first.
Json open_loops_value(const ControllerVariant& v) {
  Json a = Json::array();
  for (bool open : v.open) a.push_back(open);
  return a;
}

}  // namespace

// An empty log gives an empty list, [].
std::string log_json(const std::deque<LogEntry>& log) {
  Json a = Json::array();
  for (const LogEntry& e : log) a.push_back(log_entry(e));
  return json_text(a);
}

// Parameters and plant options each appear twice: options.params and options.plant come from the
// session's options, while the top-level params and plant.options come from the snapshot's own
// state. The reader puts each back in its own place, so neither can stand in for the other.
std::string snapshot_json(const SessionSnapshot& s) {
  const SessionOptions& o = s.options;
  const PlantSnapshot& p = s.plant;
  Json j;
  j["format"] = kSnapshotFormat;
  j["version"] = kSnapshotVersion;
  j["options"] = {{"closed_loop", o.closed_loop},
                  {"seed", o.seed ? Json(*o.seed) : Json(nullptr)},
                  {"params", params_value(o.controller.params)},
                  {"open_loops", open_loops_value(o.controller)},
                  {"plant", plant_options_value(o.plant)}};
  j["steps"] = s.steps;
  j["plant"] = {{"time_h", p.time_h},
                {"state", numbers(p.state)},
                {"meas", numbers(p.meas)},
                {"mv", numbers(p.mv)},
                {"packed", numbers(p.packed)},
                {"trip", {{"limits", p.trip.limits}, {"tripped", p.trip.tripped},
                          {"first_time", p.trip.first_time}, {"first_limits", p.trip.first_limits}}},
                {"options", plant_options_value(p.options)},
                {"noise_state", p.noise_state}};
  // Without a closed loop both are null, and the reader skips them by the same flag.
  j["params"] = o.closed_loop ? params_value(s.params) : Json(nullptr);
  j["control"] = o.closed_loop ? control_value(s.control) : Json(nullptr);
  // ordered_json keeps its members in a vector, so adding another member to j may invalidate this
  // reference. The list is therefore filled before "log" is added.
  Json& changes = j["pending"] = Json::array();
  for (const Change& c : s.pending)
    changes.push_back({{"step", c.step}, {"kind", change_kind_name(c.kind)}, {"item", c.item}, {"value", c.value},
                       {"source", c.source}});
  Json& entries = j["log"] = Json::array();
  for (const LogEntry& e : s.log) entries.push_back(log_entry(e));
  j["log_dropped"] = s.log_dropped;
  return json_text(j) + "\n";
}

// Checks syntax first, then format, then version, then the members one by one, so that a foreign
// document is refused for its format and not for some missing member. The snapshot is returned
// only once everything has been read; a failure throws and leaves no half-filled result. Members
// it does not ask for are ignored.
SessionSnapshot snapshot_from_json(const std::string& text) {
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::exception& e) {  // bad syntax, or a number beyond a double
    throw std::invalid_argument(std::string("snapshot: not a JSON document: ") + e.what());
  }
  const Field top(doc, "");
  // doc is not const, so doc["format"] on an object without that key would add it; contains is
  // asked first.
  if (!doc.is_object() || !doc.contains("format") || doc["format"] != kSnapshotFormat)
    top.fail(std::string("is not a session snapshot (\"format\": \"") + kSnapshotFormat + "\")");
  if (top["version"].whole(1, 1 << 30) != kSnapshotVersion)
    top["version"].fail("is not " + std::to_string(kSnapshotVersion) + ", the version this build reads");

  SessionSnapshot s;
  const Field o = top["options"];
  s.options.closed_loop = o["closed_loop"].flag();
  // null leaves the optional seed empty, which is how the writer marks a session without one. Zero
  // is refused, as seeds start at 1.
  if (!o["seed"].is_null()) s.options.seed = std::uint32_t(o["seed"].whole(1, kSeedMax));
  s.options.controller.params = params_of(o["params"]);
  const Field open = o["open_loops"];
  open.size(kControllerLoopCount);
  for (int k = 0; k < kControllerLoopCount; ++k) s.options.controller.open[k] = open.at(std::size_t(k)).flag();
  s.options.plant = plant_options_of(o["plant"]);
  s.steps = top["steps"].whole(0, kMaxSteps);

  const Field p = top["plant"];
  PlantSnapshot& plant = s.plant;
  plant.time_h = p["time_h"].number();
  p["state"].numbers(plant.state);
  p["meas"].numbers(plant.meas);
  p["mv"].numbers(plant.mv);
  p["packed"].numbers(plant.packed);
  const Field trip = p["trip"];
  // The upper bound has the lowest kLimitCount bits set, so a mask with a higher bit is refused.
  // With three limits it would be 7.
  plant.trip.limits = std::uint32_t(trip["limits"].whole(0, (1 << kLimitCount) - 1));
  plant.trip.tripped = trip["tripped"].flag();
  plant.trip.first_time = trip["first_time"].number();
  plant.trip.first_limits = std::uint32_t(trip["first_limits"].whole(0, (1 << kLimitCount) - 1));
  plant.options = plant_options_of(p["options"]);
  plant.noise_state = p["noise_state"].number();

  // Otherwise params and control keep their defaults and are not looked at, not even to see
  // whether they are present.
  if (s.options.closed_loop) {
    s.params = params_of(top["params"]);
    s.control = control_of(top["control"]);
  }
  const Field changes = top["pending"];
  // Unlike the lists of fixed length, this one may have any length, none included; list only makes
  // sure that it is a list.
  for (std::size_t i = 0, n = changes.list(); i < n; ++i) {
    const Field c = changes.at(i);
    s.pending.push_back({long(c["step"].whole(0, kMaxSteps)), kind_of(c["kind"]), int(c["item"].whole(-kMaxItem, kMaxItem)),
                         c["value"].number(), c["source"].text()});
  }
  const Field entries = top["log"];
  for (std::size_t i = 0, n = entries.list(); i < n; ++i) {
    const Field e = entries.at(i);
    // Filled by position: the order follows the declaration of LogEntry, not the order of the keys
    // in the document.
    s.log.push_back({e["time_h"].number(), e["step"].whole(0, kMaxSteps), e["source"].text(), kind_of(e["kind"]),
                     int(e["item"].whole(-kMaxItem, kMaxItem)), e["old"].number(), e["new"].number()});
  }
  s.log_dropped = top["log_dropped"].whole(0, kMaxSteps);
  return s;
}

}  // namespace plantsim
