// The one writer of events files, and the events every host makes.
#include "plantsim/events.h"

#include <cmath>

#include "plantsim/alarms.h"
#include "plantsim/control.h"
#include "plantsim/names.h"
#include "plantsim/number_text.h"
#include "text/events_json.h"

namespace plantsim {

namespace {

// A field of text as CSV: quoted when it holds a comma, a quote or a line end.
std::string field(const std::string& s) {
  // Text without a special character goes out as it is. Otherwise the whole text is quoted and
  // each quote in it doubled: a,"b" becomes "a,""b""".
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

// The words of the kind column in both the CSV and the JSON form. A value outside the enumerators
// falls through the switch to "unknown".
const char* event_kind_name(EventKind k) {
  switch (k) {
    case EventKind::fault: return "fault";
    case EventKind::setpoint: return "setpoint";
    case EventKind::valve: return "valve";
    case EventKind::loop_mode: return "loop_mode";
    case EventKind::trip: return "trip";
    case EventKind::reset: return "reset";
    case EventKind::failed: return "failed";
    case EventKind::alarm: return "alarm";
    case EventKind::acknowledge: return "acknowledge";
  }
  return "unknown";
}

// Changes map one to one onto event kinds. Trip, reset and failed have no ChangeKind; trip_event,
// reset_event and failed_event set those themselves.
EventKind event_kind_of(ChangeKind k) {
  switch (k) {
    case ChangeKind::fault: return EventKind::fault;
    case ChangeKind::setpoint: return EventKind::setpoint;
    case ChangeKind::valve: return EventKind::valve;
    case ChangeKind::loop_mode: return EventKind::loop_mode;
    case ChangeKind::alarm: return EventKind::alarm;
    case ChangeKind::acknowledge: return EventKind::acknowledge;
  }
  return EventKind::fault;
}

// Items count from 1. Zero, a negative number or one past the end of the kind's table gives an
// empty key, and the range is tested before the table is asked. This matters for refused_event,
// which copies the item of a change as it came.
std::string event_key(EventKind k, int item) {
  if (item < 1) return "";
  switch (k) {
    case EventKind::fault: return item <= kFlagCount ? disturbance(item).key : "";
    case EventKind::setpoint: return item <= setpoint_count() ? setpoint_name(item).key : "";
    case EventKind::valve: return item <= kValveCount ? valve(item).key : "";
    case EventKind::loop_mode: return item <= loop_count() ? loop_name(item).key : "";
    case EventKind::trip: return item <= kLimitCount ? limit(item).key : "";
    case EventKind::failed: return item <= kMeasCount ? measurement(item).key : "";
    case EventKind::alarm:
    case EventKind::acknowledge: return item <= kAlarmCount ? alarm_name(item).key : "";
    case EventKind::reset: return "";
  }
  return "";
}

// A log entry records a change with both its values, so both has_ flags are set and zero is
// written as a value, not as a blank.
Event event_of(const LogEntry& e) {
  Event v;
  v.time_h = e.time_h;
  v.step = e.step;
  v.source = e.source;
  v.kind = event_kind_of(e.kind);
  v.item = e.item;
  v.has_old = v.has_new = true;
  v.old_value = e.old_value;
  v.new_value = e.new_value;
  return v;
}

// Filled like event_of, except that the caller supplies old_value and that new_value is the value
// asked for, not one that took effect. The result text tells the two apart.
Event refused_event(const Change& c, double time_h, std::int64_t step, double old_value,
                    const std::string& why) {
  Event v;
  v.time_h = time_h;
  v.step = step;
  v.source = c.source;
  v.kind = event_kind_of(c.kind);
  v.item = c.item;
  v.has_old = v.has_new = true;
  v.old_value = old_value;
  v.new_value = c.value;
  v.result = "refused: " + why;
  return v;
}

Event trip_event(const Plant& p, std::int64_t steps_taken) {
  Event v;
  // The evaluation that crossed the limit was made at the start of the last step.
  v.time_h = p.trip().first_time;
  // After 100 steps taken the event carries step 99, in line with first_time.
  v.step = steps_taken - 1;
  v.source = "plant";
  v.kind = EventKind::trip;
  v.item = p.trip().first_limit();
  // Item 0 means that no limit is named: both values are then marked as absent, and neither the
  // limit table nor the plant is asked for number 0.
  v.has_old = v.has_new = v.item > 0;
  if (v.item > 0) {
    // For a trip the pair means threshold and reached value, not before and after.
    v.old_value = limit(v.item).threshold;
    v.new_value = p.limit_value(v.item);
  }
  return v;
}

Event reset_event(double time_h, std::int64_t step, const std::string& source) {
  Event v;
  v.time_h = time_h;
  v.step = step;
  v.source = source;
  // Item and values keep the defaults of Event; event_key gives an empty key for a reset whatever
  // the item is.
  v.kind = EventKind::reset;
  return v;
}

Event failed_event(const Plant& p, std::int64_t step, int k) {
  Event v;
  v.time_h = p.time();
  v.step = step;
  v.source = "plant";
  v.kind = EventKind::failed;
  v.item = k;
  // Only the new value applies: it is the reading itself, which may be nan or infinite and is then
  // written as text.
  v.has_new = true;
  v.new_value = p.meas()[k];
  return v;
}

Json event_value(const Event& e, long row) {
  const auto value = [](bool has, double v) {
    // A number that is not finite is turned into text here because json_text would write it as
    // null, which already means that the value does not apply.
    return !has ? Json(nullptr) : std::isfinite(v) ? Json(v) : Json(nonfinite_text(v));
  };
  Json j = {{"time_h", e.time_h},
            {"step", e.step},
            {"source", e.source},
            {"kind", event_kind_name(e.kind)},
            {"item", e.item},
            {"key", event_key(e.kind, e.item)},
            {"old_value", value(e.has_old, e.old_value)},
            {"new_value", value(e.has_new, e.new_value)},
            {"result", e.result}};
  // Row 0 is a real row, so only a negative number leaves the member out.
  if (row >= 0) j["row"] = row;
  return j;
}

std::string events_json(const std::vector<Event>& events) {
  Json a = Json::array();
  for (const Event& e : events) a.push_back(event_value(e));
  return json_text(a);
}

// Built once, on the first call, and shared by reference after that. The order of the names must
// match the order in which event_line appends its parts.
const std::string& events_header() {
  static const std::string header = "time_h,step,source,kind,item,key,old_value,new_value,result\n";
  return header;
}

// Only source and result pass through field, so the kind names and the table keys must be free of
// commas, quotes and line ends. A value that does not apply leaves its column empty but keeps its
// comma, so that each line has the same nine columns.
std::string event_line(const Event& e) {
  std::string s = number_text(e.time_h) + "," + std::to_string(e.step) + "," + field(e.source) + "," +
                  event_kind_name(e.kind) + "," + std::to_string(e.item) + "," + event_key(e.kind, e.item) + ",";
  if (e.has_old) s += number_text(e.old_value);
  s += ",";
  if (e.has_new) s += number_text(e.new_value);
  return s + "," + field(e.result) + "\n";
}

std::string events_csv(const std::vector<Event>& events) {
  std::string s = events_header();
  for (const Event& e : events) s += event_line(e);
  return s;
}

}  // namespace plantsim
