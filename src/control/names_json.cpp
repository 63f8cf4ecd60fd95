/*
 * Builds one JSON text that describes the plant and its controller: the step length, then an array
 * for each names table. Each table is walked by its 1-based number through a lookup function, and
 * a formatter turns each row into an object. The small helpers only return strings, so nothing is
 * shared between calls. Commas between rows come from the list helper, those between sections from
 * the final function, which also fixes the order of the sections.
 */
#include "plantsim/alarms.h"
#include "plantsim/names_json.h"

#include <cstdio>

#include "numerics/float_model.h"

#include "plantsim/control.h"
#include "plantsim/names.h"
#include "plantsim/plant.h"

namespace plantsim {

namespace {

// The value goes in as it stands and must already be JSON: strings pass through text() first,
// numbers and true, false or null do not. list() passes a bare "[" to open its array.
std::string field(const char* key, const std::string& value) {
  return std::string("\"") + key + "\":" + value;
}

// Only the quote and the backslash are escaped, so the names must hold no control characters. The
// string must end in a NUL.
std::string text(const char* s) {
  std::string o = "\"";
  for (const char* c = s; *c; ++c) {
    if (*c == '"' || *c == '\\') o += '\\';
    o += *c;
  }
  return o + '"';
}

// Seventeen significant digits read back to the same double; the
// WebAssembly build's C++ library has no floating-point to_chars.
std::string number_text(double v) {
  char buf[32];
  // The longest result, such as -1.7976931348623157e+308, has 24 characters and fits the buffer.
  // The value must be finite, since JSON has no nan or inf.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// An entry with the four fields every names table has, then `more` (each of
// its fields led by a comma).
template <class Name>
std::string entry(const Name& n, const std::string& more = "") {
  return "{" + field("number", std::to_string(n.number)) + "," + field("key", text(n.key)) + "," +
         field("unit", text(n.unit)) + "," + field("description", text(n.description)) + more + "}";
}

std::string signal(const SignalName& n) { return entry(n); }

// The separator leads every row but the first, so no comma trails: two rows give "key":[, row 1, a
// comma, row 2 and ]. A count of 0 gives an empty array.
template <class Item, class Format>
std::string list(const char* key, int count, const Item& item, const Format& format) {
  std::string s = field(key, "[");
  for (int k = 1; k <= count; ++k) s += (k > 1 ? ",\n" : "\n") + format(item(k));
  return s + "]";
}

}  // namespace

std::string names_json() {
  std::string s = "{";
  s += field("step_hours", number_text(kStepHours)) + ",\n";
  s += list("measurements", kMeasCount, measurement, signal) + ",\n";
  // The loop is 0 for a valve that no loop writes: valve 5 has no row in the loop table, while
  // valve 1 gives loop 6.
  s += list("valves", kValveCount, valve, [](const SignalName& n) {
         return entry(n, "," + field("loop", std::to_string(loop_of_valve(n.number))));
       }) + ",\n";
  s += list("disturbances", kFlagCount, disturbance, [](const SignalName& n) {
         return entry(n, "," + field("max_intensity", number_text(kMaxIntensity[n.number - 1])));
       }) + ",\n";
  // A level measurement number of 0 means the limit has no level reading. Both percent fields then
  // become null, so a reader can't take them for a real 0 %.
  s += list("limits", kLimitCount, limit, [](const LimitName& n) {
         return entry(n, "," + field("threshold", number_text(n.threshold)) + "," +
                             field("high", n.high ? "true" : "false") + "," +
                             field("meas", std::to_string(n.meas)) + "," +
                             field("level_meas", std::to_string(limit_level_meas(n.number))) + "," +
                             field("level_percent", limit_level_meas(n.number)
                                                        ? number_text(limit_level_percent(n.number))
                                                        : std::string("null")) + "," +
                             field("base", number_text(n.base)) + "," +
                             field("pre_alarm", number_text(limit_pre_alarm(n.number))) + "," +
                             field("pre_alarm_percent", limit_level_meas(n.number)
                                                            ? number_text(limit_pre_alarm_percent(n.number))
                                                            : std::string("null")));
       }) + ",\n";
  // Alarm rows are built afresh on each call and own their strings, hence c_str(). They have no
  // unit, so entry() does not fit them.
  s += list("alarms", kAlarmCount, alarm_name, [](const AlarmName& n) {
         return "{" + field("number", std::to_string(n.number)) + "," + field("key", text(n.key.c_str())) + "," +
                field("description", text(n.description.c_str())) + "}";
       }) + ",\n";
  s += list("states", kStateNameCount, state, signal) + ",\n";
  s += list("walks", kWalkNameCount, walk, signal) + ",\n";
  // A loop has two units, one for what it reads and one for what it puts out: reactor_level reads
  // % and moves a setpoint in degC. Its valve is 0, as it writes none itself.
  s += list("loops", loop_count(), loop_name, [](const LoopName& n) {
         return "{" + field("number", std::to_string(n.number)) + "," + field("key", text(n.key)) + "," +
                field("unit", text(n.unit)) + "," + field("output_unit", text(n.output_unit)) + "," +
                field("description", text(n.description)) + "," + field("meas", std::to_string(n.meas)) +
                "," + field("valve", std::to_string(n.valve)) + "}";
       }) + ",\n";
  // lo and hi are the bounds check_setpoint_value enforces. As the last section it adds no comma
  // after its array.
  s += list("setpoints", setpoint_count(), setpoint_name, [](const SetpointName& n) {
         return entry(n, "," + field("loop", std::to_string(n.loop)) + "," + field("lo", number_text(n.lo)) +
                             "," + field("hi", number_text(n.hi)));
       });
  return s + "}\n";
}

}  // namespace plantsim
