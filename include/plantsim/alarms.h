// Alarms before trips, for a host that shows a plant to an operator: a
// pre-alarm of every operating limit (names.h: kPreAlarmFraction of the way
// from the base case to the threshold) and a valve saturated, at 0 or 100 %
// for longer than kSaturatedHours. Alarms are numbered 1..kAlarmCount: the
// limits' pre-alarms 1..8, in the limits' order, then valves 1..12
// saturated (the command at 0 or 100 %: the loop, or the hand, asks for
// more than the valve gives).
// A host keeps an AlarmWatch beside its session, calls watch_alarms after
// each step call, and every alarm raised, cleared or acknowledged goes into
// the session's event log (kinds alarm and acknowledge).
#pragma once

#include <cstdint>
#include <string>

#include "plantsim/names.h"
#include "plantsim/session.h"

namespace plantsim {

constexpr int kAlarmCount = kLimitCount + kValveCount;
constexpr double kSaturatedHours = 60.0 / 3600.0;  // h at 0 or 100 % before a valve is flagged

// One alarm as a user sees it.
struct AlarmName {
  int number;               // 1..kAlarmCount
  std::string key;          // the limit's key ("reactor_pressure_high"), or the valve's and "_saturated"
  std::string description;  // one line
};
// Alarm a's name; a number out of range throws std::out_of_range.
AlarmName alarm_name(int a);

// The limits whose pre-alarm is raised, bit k - 1 for limit k: a reading
// past its pre-alarm (names.h: limit_pre_alarm), or, for one raised before
// (bits of raised_before), still past where it clears
// (limit_pre_alarm_clear). The reading is what the operator sees: the
// measurement a limit reads, or for a liquid-volume limit its vessel's
// level in percent (limit_pre_alarm_percent). A NaN reading raises nothing.
std::uint32_t pre_alarms(const Plant& p, std::uint32_t raised_before = 0);

// The alarms' state, plain data beside a session.
struct AlarmWatch {
  std::uint32_t raised = 0;        // bit a - 1: alarm a is raised
  std::uint32_t acknowledged = 0;  // bit a - 1: alarm a, raised, has been acknowledged
  // h, plant time the valve's command was first seen at 0 or 100 %; -1: it is not
  double saturated_since_h[kValveCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// Brings w up to the session's present instant: every alarm raised or
// cleared since the last call is logged (kind alarm, old and new 0 or 1,
// with source), in the order of the alarm numbers. A cleared alarm loses
// its acknowledgement.
void watch_alarms(Session& s, AlarmWatch& w, const std::string& source);

// Acknowledges alarm a (logged as kind acknowledge). An alarm that is not
// raised, or is acknowledged already, throws std::invalid_argument.
void acknowledge_alarm(Session& s, AlarmWatch& w, int a, const std::string& source);

}  // namespace plantsim
