// The alarms' names, beside the other names tables (alarms.h): the
// controller's names JSON lists them without the session's code.
#include <stdexcept>

#include "numerics/float_model.h"
#include "plantsim/alarms.h"

namespace plantsim {

AlarmName alarm_name(int a) {
  if (a < 1 || a > kAlarmCount)
    throw std::out_of_range("alarm " + std::to_string(a) + " does not exist: allowed are 1 to " +
                            std::to_string(kAlarmCount));
  if (a <= kLimitCount) return {a, limit(a).key, std::string("pre-alarm: ") + limit(a).description};
  const SignalName& v = valve(a - kLimitCount);
  return {a, std::string(v.key) + "_saturated", std::string("command held at 0 or 100 %: ") + v.description};
}

}  // namespace plantsim
