// Alarms before trips, for a host that shows a plant to an operator: a
// pre-alarm of every operating limit (names.h: kPreAlarmFraction of the way
// from the base case to the threshold) and a valve saturated, at 0 or 100 %
// for longer than kSaturatedHours. Alarms are numbered 1..kAlarmCount: the
// limits' pre-alarms 1..8, in the limits' order, then valves 1..12 saturated.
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

// The alarm's key: the limit's key ("reactor_pressure_high") for 1..8, the
// valve's key and "_saturated" for 9..20; a number out of range throws
// std::out_of_range.
std::string alarm_key(int a);

// The limits whose reading is past its pre-alarm threshold, bit k - 1 for
// limit k. The reading is what the operator sees: the measurement a limit
// reads, or for a liquid-volume limit its vessel's level in percent
// against limit_pre_alarm_percent. A NaN reading raises nothing.
std::uint32_t pre_alarms(const Plant& p);

// The alarms' state, plain data beside a session.
struct AlarmWatch {
  std::uint32_t raised = 0;        // bit a - 1: alarm a is raised
  std::uint32_t acknowledged = 0;  // bit a - 1: alarm a, raised, has been acknowledged
  // h, plant time the valve was first seen at 0 or 100 %; -1: it is not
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
