// Alarms before trips: the pre-alarm rule of the limit table, the alarms a
// session raises, clears and acknowledges, as entries of its log.
#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "plantsim/alarms.h"
#include "plantsim/names.h"
#include "plantsim/session.h"

namespace {

using plantsim::ChangeKind;
using plantsim::Session;

// The table's base values are the base case's readings, and every
// pre-alarm lies between them and the threshold, cleared nearer the base.
TEST(Alarms, PreAlarmsLieBetweenTheBaseCaseAndTheirLimitsAndTheBaseCaseRaisesNone) {
  const plantsim::Plant base;
  for (int k = 1; k <= plantsim::kLimitCount; ++k) {
    const plantsim::LimitName& n = plantsim::limit(k);
    const double pre = plantsim::limit_pre_alarm(k), clear = plantsim::limit_pre_alarm_clear(k);
    const double sign = n.high ? 1.0 : -1.0;
    EXPECT_GT(sign * (n.threshold - pre), 0) << n.key;
    EXPECT_GT(sign * (pre - clear), 0) << n.key;
    EXPECT_GT(sign * (clear - n.base), 0) << n.key;
    if (n.meas) {
      EXPECT_NEAR(base.meas()[n.meas], n.base, 1e-4 * std::abs(n.base)) << n.key;
      EXPECT_THROW(plantsim::limit_pre_alarm_percent(k), std::invalid_argument) << n.key;
      continue;
    }
    // A volume limit's pre-alarm in its level's percent, between the base
    // case's reading and the limit's percent.
    const double level = base.meas()[plantsim::limit_level_meas(k)];
    const double pre_pct = plantsim::limit_pre_alarm_percent(k);
    EXPECT_GT(sign * (plantsim::limit_level_percent(k) - pre_pct), 0) << n.key;
    EXPECT_GT(sign * (pre_pct - level), 0) << n.key;
    EXPECT_NEAR(0.9 * plantsim::limit_level_percent(k) + 0.1 * level, pre_pct, 1e-3) << n.key;
  }
  EXPECT_EQ(plantsim::pre_alarms(base), 0u);
  EXPECT_EQ(plantsim::alarm_name(2).key, "reactor_level_high");
  EXPECT_EQ(plantsim::alarm_name(19).key, "separator_coolant_valve_saturated");
  EXPECT_THROW(plantsim::alarm_name(21), std::out_of_range);
}

// The separator's cooling shut: the valve is flagged a minute later, the
// reactor level's pre-alarm comes minutes before the trip, an
// acknowledgement is logged once, and a snapshot keeps the entries.
TEST(Alarms, ACoolingFailureFlagsItsValveAndPreAlarmsBeforeTheTrip) {
  Session s;
  plantsim::AlarmWatch w;
  s.step(360);
  s.set_valve(11, 0.0, "test");
  long raised_level = -1;
  while (!s.tripped()) {
    s.step(1);
    plantsim::watch_alarms(s, w, "plant");
    if (raised_level < 0 && (w.raised & 2u)) raised_level = long(s.steps());
    ASSERT_LT(s.steps(), 7200) << "the cooling failure did not trip";
  }
  ASSERT_GT(raised_level, 0);
  EXPECT_GT(long(s.steps()) - raised_level, 120) << "the pre-alarm came less than two minutes before the trip";
  EXPECT_THROW(plantsim::acknowledge_alarm(s, w, 1, "test"), std::invalid_argument);  // not raised
  plantsim::acknowledge_alarm(s, w, 2, "test");
  EXPECT_THROW(plantsim::acknowledge_alarm(s, w, 2, "test"), std::invalid_argument);  // twice
  bool saturated = false;
  int acks = 0;
  for (const plantsim::LogEntry& e : s.log()) {
    if (e.kind == ChangeKind::alarm && e.item == 19 && e.new_value == 1.0) saturated = e.step == 360 + 61;
    acks += e.kind == ChangeKind::acknowledge;
  }
  EXPECT_TRUE(saturated);
  EXPECT_EQ(acks, 1);
  Session copy;
  copy.restore(s.snapshot());
  EXPECT_EQ(copy.log().size(), s.log().size());
}

TEST(Alarms, AlarmEntriesAreCheckedAndAreNeverChanges) {
  Session s;
  EXPECT_THROW(s.log_alarm(ChangeKind::valve, 1, 0, 1, "t"), std::invalid_argument);
  EXPECT_THROW(s.log_alarm(ChangeKind::alarm, 21, 0, 1, "t"), std::invalid_argument);
  EXPECT_THROW(s.log_alarm(ChangeKind::alarm, 1, 0, 2, "t"), std::invalid_argument);
  EXPECT_THROW(s.log_alarm(ChangeKind::acknowledge, 1, 1, 0, "t"), std::invalid_argument);
  EXPECT_THROW(s.schedule({5, ChangeKind::alarm, 1, 1.0, "t"}), std::invalid_argument);
  EXPECT_TRUE(s.log().empty());
  s.log_alarm(ChangeKind::alarm, 3, 0, 1, "plant");
  ASSERT_EQ(s.log().size(), 1u);
  EXPECT_STREQ(plantsim::change_kind_name(s.log()[0].kind), "alarm");
}

}  // namespace
