// Lookups in the names table by number and by key.
#include <stdexcept>
#include <string>

#include "api/range_check.h"
#include "instruments/levels.h"
#include "model/units.h"
#include "plantsim/names.h"

namespace plantsim {
const SignalName& measurement(int k) { return by_number(kMeasNames, "measurement", k); }
const SignalName& valve(int k) { return by_number(kValveNames, "valve", k); }
const SignalName& disturbance(int k) { return by_number(kFlagNames, "disturbance flag", k); }
const LimitName& limit(int k) { return by_number(kLimitNames, "operating limit", k); }
const SignalName& state(int k) { return by_number(kStateNames, "state", k); }
const SignalName& walk(int k) { return by_number(kWalkNames, "random-walk process", k); }
const StreamName& stream(int k) { return by_number(kStreamNames, "stream", k); }

int measurement_number(std::string_view key) { return by_key(kMeasNames, "measurement", key); }
int valve_number(std::string_view key) { return by_key(kValveNames, "valve", key); }
int disturbance_number(std::string_view key) {
  return by_key(kFlagNames, "disturbance flag", key);
}
int limit_number(std::string_view key) { return by_key(kLimitNames, "operating limit", key); }
int state_number(std::string_view key) { return by_key(kStateNames, "state", key); }
int walk_number(std::string_view key) { return by_key(kWalkNames, "random-walk process", key); }
int stream_number(std::string_view key) { return by_key(kStreamNames, "stream", key); }

namespace {

// The level instrument of a volume limit's vessel, by the limit's key.
const plant::LevelInstrument* level_of(int k) {
  const std::string_view key = limit(k).key;
  // A nonzero meas means the limit reads a measurement instead of a liquid volume. The null
  // returned here becomes 0 in limit_level_meas and an exception in the percent functions.
  if (limit(k).meas != 0) return nullptr;
  if (key.rfind("reactor_", 0) == 0) return &plant::kReactorLevel;
  if (key.rfind("separator_", 0) == 0) return &plant::kSeparatorLevel;
  // Every volume limit whose key has neither prefix ends here, so a volume limit for a further
  // vessel needs its own test above this line.
  return &plant::kStripperLevel;
}

// A liquid volume in m3 as percent of a level instrument's span.
double volume_percent(const plant::LevelInstrument& l, double m3) {
  // Offset and span are in cubic feet, so the volume is converted first. A volume equal to the
  // offset gives 0, offset plus half the span gives 50, and nothing is clamped, so results below 0
  // or above 100 can come out.
  return (m3 * plant::kCubicFeetPerM3 - l.offset_ft3) / l.span_ft3 * 100.0;
}

// The level instrument of a liquid-volume limit; throws for the others.
const plant::LevelInstrument& level_instrument(int k) {
  const plant::LevelInstrument* l = level_of(k);
  if (!l) throw std::invalid_argument(std::string("limit ") + limit(k).key + " reads no liquid volume");
  return *l;
}

}  // namespace

int limit_level_meas(int k) {
  const plant::LevelInstrument* l = level_of(k);
  return l ? l->meas : 0;
}

double limit_level_percent(int k) {
  const plant::LevelInstrument* l = level_of(k);
  if (!l) throw std::invalid_argument(std::string("limit ") + limit(k).key + " reads no liquid volume");
  return volume_percent(*l, limit(k).threshold);
}

double limit_pre_alarm(int k) {
  const LimitName& n = limit(k);
  // Moves from base towards threshold by a fraction, which also serves limits that trip on low
  // values. With a fraction of 0.5, base 100 and threshold 200 would give 150, and base 100 and
  // threshold 40 would give 70.
  return n.base + kPreAlarmFraction * (n.threshold - n.base);
}

double limit_pre_alarm_clear(int k) {
  const LimitName& n = limit(k);
  return n.base + kPreAlarmClearFraction * (n.threshold - n.base);
}

// level_instrument throws for a limit that reads no liquid volume, so a pre-alarm in another unit
// is never converted as if it were m3.
double limit_pre_alarm_percent(int k) { return volume_percent(level_instrument(k), limit_pre_alarm(k)); }
double limit_pre_alarm_clear_percent(int k) {
  return volume_percent(level_instrument(k), limit_pre_alarm_clear(k));
}

}  // namespace plantsim
