/*
 * Builds one JSON document from the library's name tables: the step length, then six lists. The
 * helpers each return a finished piece of JSON text, list() walks a table by number and joins what
 * a formatter makes of each entry, and names_json() sets the pieces and commas in order. No state
 * is kept between calls.
 */
#include "names_json.h"

#include "plantsim/control.h"
#include "plantsim/names.h"
#include "session.h"

namespace console {

namespace {

// Escapes only the quote and the backslash; control characters pass through as they are, so the
// tables' texts must hold none.
std::string quoted(const char* s) {
  std::string o = "\"";
  for (const char* c = s; *c; ++c) {
    if (*c == '"' || *c == '\\') o += '\\';
    o += *c;
  }
  return o + '"';
}

std::string field(const char* key, const std::string& value) {
  return std::string("\"") + key + "\":" + value;
}

std::string number(double v) {
  std::string s;
  append_number(s, v);
  return s;
}

// An entry with the four fields every names table has, then `more` (each of
// its fields led by a comma).
template <class Name>
std::string entry(const Name& n, const std::string& more = "") {
  return "{" + field("number", number(n.number)) + "," + field("key", quoted(n.key)) + "," +
         field("unit", quoted(n.unit)) + "," + field("description", quoted(n.description)) +
         more + "}";
}

std::string signal(const plantsim::SignalName& n) { return entry(n); }

template <class Item, class Format>
std::string list(const char* key, int count, const Item& item, const Format& format) {
  std::string s = field(key, "[");
  // The tables count from 1. The separator goes before an entry, so none trails the last one, and
  // a count of 0 gives [].
  for (int k = 1; k <= count; ++k) s += (k > 1 ? ",\n" : "\n") + format(item(k));
  return s + "]";
}

}  // namespace

std::string names_json() {
  using namespace plantsim;
  std::string s = "{";
  s += field("step_hours", number(kStepHours)) + ",\n";
  s += list("measurements", kMeasCount, measurement, signal) + ",\n";
  s += list("valves", kValveCount, valve, [](const SignalName& n) {
         // Position 1 is just after the opening brace, so loop becomes the first field; it is 0
         // for a valve that no loop writes.
         return signal(n).insert(1, field("loop", number(loop_of_valve(n.number))) + ",");
       }) + ",\n";
  s += list("disturbances", kFlagCount, disturbance, signal) + ",\n";
  s += list("limits", kLimitCount, limit, [](const LimitName& n) {
         return entry(n, "," + field("threshold", number(n.threshold)) + "," +
                             field("high", n.high ? "true" : "false") + "," +
                             field("meas", number(n.meas)));
       }) + ",\n";
  // entry() cannot put output_unit between unit and description, so this object is spelled out.
  s += list("loops", loop_count(), loop_name, [](const LoopName& n) {
         return "{" + field("number", number(n.number)) + "," + field("key", quoted(n.key)) + "," +
                field("unit", quoted(n.unit)) + "," + field("output_unit", quoted(n.output_unit)) +
                "," + field("description", quoted(n.description)) + "," +
                field("meas", number(n.meas)) + "," + field("valve", number(n.valve)) + "}";
       }) + ",\n";
  s += list("setpoints", setpoint_count(), setpoint_name, [](const SetpointName& n) {
         return entry(n, "," + field("loop", number(n.loop)));
       });
  return s + "}\n";
}

}  // namespace console
