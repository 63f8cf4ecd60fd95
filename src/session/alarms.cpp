// Pre-alarms of the operating limits and saturated valves, as entries of
// the session's log.
#include "numerics/float_model.h"
#include "plantsim/alarms.h"

#include <stdexcept>

namespace plantsim {

// A limit that was raised is compared with its clear threshold and one that was not with its raise
// threshold, so a reading between the two keeps its former state instead of flickering. The mask
// is built anew; storing it for the next call is the caller's job.
std::uint32_t pre_alarms(const Plant& p, std::uint32_t raised_before) {
  std::uint32_t raised = 0;
  for (int k = 1; k <= kLimitCount; ++k) {
    const LimitName& n = limit(k);
    const std::uint32_t bit = std::uint32_t(1) << (k - 1);
    // A limit with meas 0 reads its level measurement instead, and its thresholds are then the
    // percent ones.
    const int meas = n.meas ? n.meas : limit_level_meas(k);
    const double reading = p.meas()[meas];
    const bool was = raised_before & bit;
    const double at = n.meas ? (was ? limit_pre_alarm_clear(k) : limit_pre_alarm(k))
                             : (was ? limit_pre_alarm_clear_percent(k) : limit_pre_alarm_percent(k));
    if (n.high ? reading > at : reading < at) raised |= bit;
  }
  return raised;
}

namespace {

// The saturated valves at the present instant, bit a - 1 of alarm a;
// updates when each valve was first seen at 0 or 100 %.
std::uint32_t saturated(const Plant& p, AlarmWatch& w) {
  std::uint32_t raised = 0;
  for (int k = 1; k <= kValveCount; ++k) {
    const double x = p.mv()[k];
    double& since = w.saturated_since_h[k - 1];
    // The negated test also sends a NaN position here, so it counts as not saturated and restarts
    // the timing.
    if (!(x <= 0.0 || x >= 100.0)) {
      since = -1;
      continue;
    }
    if (since < 0) since = p.time();
    // Valve bits follow the limit bits: valve 1 is alarm kLimitCount + 1, hence bit kLimitCount.
    if (p.time() - since > kSaturatedHours) raised |= std::uint32_t(1) << (kLimitCount + k - 1);
  }
  return raised;
}

}  // namespace

void watch_alarms(Session& s, AlarmWatch& w, const std::string& source) {
  const std::uint32_t now = pre_alarms(s.plant(), w.raised) | saturated(s.plant(), w);
  for (int a = 1; a <= kAlarmCount; ++a) {
    const std::uint32_t bit = std::uint32_t(1) << (a - 1);
    if ((now & bit) == (w.raised & bit)) continue;
    const bool on = now & bit;
    s.log_alarm(ChangeKind::alarm, a, on ? 0.0 : 1.0, on ? 1.0 : 0.0, source);
    // Clearing drops the acknowledgement, so the alarm can be acknowledged afresh when it returns.
    if (!on) w.acknowledged &= ~bit;
  }
  w.raised = now;
}

void acknowledge_alarm(Session& s, AlarmWatch& w, int a, const std::string& source) {
  const std::string key = alarm_name(a).key;
  const std::uint32_t bit = std::uint32_t(1) << (a - 1);
  if (!(w.raised & bit)) throw std::invalid_argument("alarm " + key + " is not raised: nothing to acknowledge");
  if (w.acknowledged & bit) throw std::invalid_argument("alarm " + key + " is acknowledged already");
  s.log_alarm(ChangeKind::acknowledge, a, 0.0, 1.0, source);
  w.acknowledged |= bit;
}

}  // namespace plantsim
