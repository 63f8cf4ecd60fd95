// The events file: one line per thing that happened in a run, in the same
// columns for every host (`plantsim run --events`, `plantsim serve
// --record`, the console's download):
//
//   time_h,step,source,kind,item,key,old_value,new_value,result
//
// time_h (h) and step (since the last start) say when; source who (a
// client's address, "console", "scenario", "controller", "plant"); kind
// what (event_kind_name); item and key which (the item's 1-based number
// and its key from the names tables, per kind); old_value and new_value
// the values before and after, in the unit of the kind; result is empty
// for what took effect and says why for a refused request
// ("refused: exception 03", "refused: <the reason>"), whose new_value is
// the value asked for. A trip has the first limit as item, its threshold
// as old_value and the quantity that crossed it as new_value (the limit's
// unit), at the time and step of that evaluation (the trip row's time is
// one step later); a reset has item 0 and no values; a failure ("failed") the
// measurement that is not finite and its value (nan, inf, -inf).
//
// The first eight columns are those the server's events files had before:
// a stored format, so a new column is only ever appended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plantsim/plant.h"
#include "plantsim/session.h"

namespace plantsim {

// What an event is. The first four are the session's changes (ChangeKind).
enum class EventKind : std::uint8_t {
  fault, setpoint, valve, loop_mode,  // a change (taken, or refused: result)
  trip,         // an operating limit crossed: the plant stands until reset
  reset,        // back to the start
  failed,       // a reading turned non-finite: the plant cannot go on until reset
  alarm,        // the console's alarm on a measurement (item: meas 1..41)
  acknowledge,  // the console's operator acknowledged the alarms
};
const char* event_kind_name(EventKind k);  // "fault", ..., "loop_mode", "trip", "reset", "failed", "alarm", "acknowledge"
EventKind event_kind_of(ChangeKind k);

// One line of the events file.
struct Event {
  double time_h = 0;        // h, plant time
  std::int64_t step = 0;    // steps since the last start
  std::string source;       // who
  EventKind kind = EventKind::fault;
  int item = 0;             // 1-based number in the kind's table; 0 for none
  bool has_old = false;     // old_value applies
  double old_value = 0;     // before, in the kind's unit
  bool has_new = false;     // new_value applies
  double new_value = 0;     // after (asked for, when refused)
  std::string result;       // "" taken; "refused: ..." otherwise
};

// A change that took effect, as the session's log has it.
Event event_of(const LogEntry& e);
// A change that was refused: what it asked (c), the value it would have
// replaced, and why (a protocol exception, the reason of the check).
Event refused_event(const Change& c, double time_h, std::int64_t step, double old_value,
                    const std::string& why);
// The plant's first trip (source "plant"), as of its last evaluation,
// after steps_taken steps: its time and step are those of the evaluation
// that crossed the limit, made at the start of the last step (steps_taken - 1).
Event trip_event(const Plant& p, std::int64_t steps_taken);
Event reset_event(double time_h, std::int64_t step, const std::string& source);
// Measurement k is not finite (source "plant").
Event failed_event(const Plant& p, std::int64_t step, int k);

// The key of an event's item ("" for none).
std::string event_key(EventKind k, int item);

// The events as a JSON array of objects with the columns as members (a
// value that does not apply null, one that is not finite its text), for a
// host that shows them.
std::string events_json(const std::vector<Event>& events);

// The header line and one line of the events file (CSV, '\n' ended).
// Numbers are the shortest text that reads back to the same double.
const std::string& events_header();
std::string event_line(const Event& e);
std::string events_csv(const std::vector<Event>& events);  // header and every line

}  // namespace plantsim
