// The public Plant: checked calls that harm nothing, the seed, the trip
// status and the evaluation report, a clean restart, copies, and the names
// table.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "plantsim/names.h"
#include "plantsim/plant.h"
#include "tests/fixtures.h"

namespace plantsim {
namespace {

using plant::test::same_bits;

// Everything a caller can see of a plant, for "nothing was harmed".
struct Seen {
  OneBased<double, kPackedCount> packed;
  OneBased<double, kStateCount> state;
  OneBased<double, kMeasCount> meas;
  OneBased<double, kValveCount> mv;
  double time;
};
Seen seen(const Plant& p) { return {p.packed(), p.state(), p.meas(), p.mv(), p.time()}; }
bool same(const Seen& a, const Seen& b) {
  return same_bits(a.packed, b.packed) && same_bits(a.state, b.state) &&
         same_bits(a.meas, b.meas) && same_bits(a.mv, b.mv) && a.time == b.time;
}

// Restores the plant's own snapshot after `change` altered it.
void restore_with(Plant& p, const std::function<void(PlantSnapshot&)>& change) {
  PlantSnapshot s = p.snapshot();
  change(s);
  p.restore(s);
}

TEST(PlantApi, BadCallsThrowAndHarmNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double huge[kPackedCount + 1] = {};
  struct Case {
    const char* what;
    std::function<void(Plant&)> call;
    const char* given;    // the message quotes what was given
    const char* allowed;  // and what is allowed
  } cases[] = {
      {"flag 0", [](Plant& p) { p.set_disturbance(0, true); }, "flag 0", "1 to 20"},
      {"flag 21", [](Plant& p) { p.set_disturbance(21, true); }, "flag 21", "1 to 20"},
      {"read flag -1", [](Plant& p) { (void)p.disturbance(-1); }, "flag -1", "1 to 20"},
      {"seed 0", [](Plant& p) { p.set_seed(0); }, "seed 0", "1 to 4294967295"},
      {"seed 0.5", [](Plant& p) { p.set_seed(0.5); }, "seed 0.5", "whole number"},
      {"seed 2^32", [](Plant& p) { p.set_seed(4294967296.0); }, "seed 4294967296", "4294967295"},
      {"seed NaN", [nan](Plant& p) { p.set_seed(nan); }, "seed nan", "whole number"},
      {"seed -3", [](Plant& p) { p.set_seed(-3); }, "seed -3", "1 to"},
      {"valve 13", [](Plant& p) { p.set_mv(13, 50); }, "valve 13", "1 to 12"},
      {"valve 0", [](Plant& p) { (void)p.valve_position(0); }, "valve 0", "1 to 12"},
      {"valve NaN", [nan](Plant& p) { p.set_mv(2, nan); }, "valve 2 command nan", "finite"},
      {"meas 42", [](Plant& p) { (void)p.meas(42); }, "measurement 42", "1 to 41"},
      {"steps -1", [](Plant& p) { p.step(-1); }, "step count -1", "0 or more"},
      {"packed 868", [&huge](Plant& p) { p.set_packed(huge, 868); }, "868", "exactly 869"},
      {"packed 870", [&huge](Plant& p) { p.set_packed(huge, 870); }, "870", "exactly 869"},
      {"time inf", [](Plant& p) { p.set_time(INFINITY); }, "time inf", "finite"},
      // Snapshots a plant cannot continue from.
      {"restore at 1e308 h", [](Plant& p) { restore_with(p, [](PlantSnapshot& s) { s.time_h = 1e308; }); },
       "time 1e+308 h", "+-1e+09 h"},
      {"restore at -1e308 h", [](Plant& p) { restore_with(p, [](PlantSnapshot& s) { s.time_h = -1e308; }); },
       "time -1e+308 h", "+-1e+09 h"},
      {"restore states of 1e300", [](Plant& p) { restore_with(p, [](PlantSnapshot& s) { for (double& v : s.state.v) v = 1e300; }); },
       "cannot continue", "not finite"},
      {"restore a NaN packed value", [nan](Plant& p) { restore_with(p, [nan](PlantSnapshot& s) { s.packed[5] = nan; }); },
       "packed element 5 is nan", "finite"},
      // Trip fields that disagree.
      {"restore tripped without a first limit", [](Plant& p) { restore_with(p, [](PlantSnapshot& s) { s.trip.tripped = true; }); },
       "no first limit", "names the limits"},
      {"restore a first limit without a trip", [](Plant& p) { restore_with(p, [](PlantSnapshot& s) { s.trip.first_limits = 4; }); },
       "not tripped", "0 until the plant trips"},
      {"restore a crossed limit without a trip", [](Plant& p) { restore_with(p, [](PlantSnapshot& s) { s.trip.limits = 1; }); },
       "not tripped", "0 until the plant trips"},
  };
  Plant p;
  p.step(30);
  const Seen before = seen(p);
  for (const Case& c : cases) {
    try {
      c.call(p);
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const std::logic_error& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(c.given), std::string::npos) << c.what << ": " << m;
      EXPECT_NE(m.find(c.allowed), std::string::npos) << c.what << ": " << m;
    }
    EXPECT_TRUE(same(seen(p), before)) << c.what << " changed the plant";
  }
  EXPECT_THROW(Plant(51), std::invalid_argument);
  EXPECT_THROW(Plant(-1), std::invalid_argument);
}

TEST(PlantApi, SeedLivesInThePackedStateAndDrivesTheNoise) {
  Plant a, b, c;
  EXPECT_EQ(a.seed(), 1431655765.0);  // the base case's own seed
  b.set_seed(4294967295.0);
  c.set_seed(4294967295.0);
  EXPECT_EQ(b.packed()[kSeedElement], 4294967295.0);
  for (Plant* p : {&a, &b, &c}) p->step(120);
  EXPECT_TRUE(same(seen(b), seen(c)));
  EXPECT_FALSE(same_bits(a.meas(), b.meas()));
  // The noise-free part is the same: only the noise differs.
  EXPECT_TRUE(same_bits(a.report().clean_meas, b.report().clean_meas));
}

TEST(PlantApi, TripStatusNamesTheFirstLimitAndItsTime) {
  // Open loop from the base case the reactor pressure limit trips after
  // about four hours; with state_count 38 the valve states keep moving, so
  // a zero deriv cannot tell the trip.
  for (int n : {50, 38}) {
    SCOPED_TRACE(n);
    Plant p(n);
    EXPECT_FALSE(p.trip().tripped);
    double evaluated_at = 0;
    while (!p.trip().tripped && p.time() < 6.0) {
      evaluated_at = p.time();
      p.step(1);
      if (!p.trip().tripped) {
        EXPECT_EQ(p.trip().limits, 0u);
      }
    }
    ASSERT_TRUE(p.trip().tripped);
    EXPECT_EQ(p.trip().first_time, evaluated_at);
    EXPECT_EQ(p.trip().first_limit(), limit_number("reactor_pressure_high"));
    EXPECT_TRUE(p.trip().crossed(1));
    EXPECT_GT(p.report().clean_meas[7], limit(1).threshold);
    // Under shutdown no noise is added: the readings are the clean ones.
    for (int k = 1; k <= kContinuousMeas; ++k) EXPECT_EQ(p.meas()[k], p.report().clean_meas[k]);
    const double first = p.trip().first_time;
    p.step(100);
    EXPECT_EQ(p.trip().first_time, first) << "the first trip stays the first";
  }
}

// Each limit alone, and each with every higher-numbered one crossed in the
// same evaluation: first_limit() is the lowest, through a restored plant too.
TEST(PlantApi, FirstLimitIsTheLowestOfTheFirstLimitsForEachLimit) {
  EXPECT_EQ(TripStatus{}.first_limit(), 0);
  Plant p;
  for (int k = 1; k <= kLimitCount; ++k) {
    SCOPED_TRACE(limit(k).key);
    const std::uint32_t all = (1u << kLimitCount) - 1;
    for (std::uint32_t bits : {1u << (k - 1), all & ~((1u << (k - 1)) - 1)}) {
      PlantSnapshot s = p.snapshot();
      s.trip = {bits, true, 1.5, bits};
      p.restore(s);
      EXPECT_EQ(p.trip().first_limit(), k);
      EXPECT_TRUE(p.trip().crossed(k));
      EXPECT_EQ(limit_number(limit(p.trip().first_limit()).key), k);
    }
  }
}

// A moved-from plant holds nothing: every call says so (no null pointer
// followed), and assigning a plant or start() makes it whole again.
TEST(PlantApi, MovedFromPlantThrowsUntilAssignedOrStarted) {
  Plant ran;
  ran.set_seed(5);
  ran.step(300);
  const std::function<void(Plant&)> calls[] = {
      [](Plant& p) { p.step(1); },           [](Plant& p) { (void)p.time(); },
      [](Plant& p) { (void)p.meas(1); },     [](Plant& p) { (void)p.meas(); },
      [](Plant& p) { p.set_mv(1, 10.0); },   [](Plant& p) { p.set_disturbance(1, true); },
      [](Plant& p) { (void)p.trip(); },      [](Plant& p) { (void)p.snapshot(); },
      [](Plant& p) { p.set_seed(3); },       [](Plant& p) { Plant copy(p); },
      [](Plant& p) { p.restore(Plant().snapshot()); },
  };
  for (const auto& call : calls) {
    Plant from = ran;
    Plant to = std::move(from);
    EXPECT_THROW(call(from), std::logic_error);
    EXPECT_TRUE(same(seen(to), seen(ran))) << "the move took the whole plant";
  }

  Plant from = ran;
  Plant to(std::move(from));
  from = ran;  // copy-assigned: continues as the original does
  from.step(600);
  to.step(600);
  EXPECT_TRUE(same(seen(from), seen(to)));

  Plant again(std::move(from));
  from = Plant(20);  // move-assigned
  EXPECT_EQ(from.state_count(), 20);
  EXPECT_TRUE(same(seen(from), seen(Plant(20))));

  Plant restarted(std::move(from));
  from.start();  // a new plant of the same state count, bit for bit
  Plant fresh(20);
  from.step(900);
  fresh.step(900);
  EXPECT_TRUE(same(seen(from), seen(fresh)));
}

TEST(PlantApi, ReportHoldsTheCleanMeasurementsAndWalks) {
  Plant p;
  for (int k = 1; k <= kContinuousMeas; ++k) EXPECT_EQ(p.meas()[k], p.report().clean_meas[k]);
  p.step(10);
  int noisy = 0;
  for (int k = 1; k <= kContinuousMeas; ++k) noisy += p.meas()[k] != p.report().clean_meas[k];
  EXPECT_GT(noisy, 15) << "at positive time the readings carry noise";
  // No disturbance: every walk at its base (1 for the two rate factors, 0
  // for the pulses).
  EXPECT_EQ(p.report().walks[7], 1.0);
  EXPECT_EQ(p.report().walks[12], 0.0);
}

TEST(PlantApi, RestartEqualsANewPlantAndCopiesContinueAlike) {
  Plant used;
  used.set_seed(77);
  for (int k = 1; k <= kFlagCount; ++k) used.set_disturbance(k, true);
  used.set_mv(7, 10.0);
  used.step(3000);
  Plant copy = used;
  used.step(600);
  copy.step(600);
  EXPECT_TRUE(same(seen(copy), seen(used)));

  used.start();
  Plant fresh;
  EXPECT_TRUE(same(seen(used), seen(fresh)));
  EXPECT_TRUE(same_bits(used.deriv(), fresh.deriv()));
  EXPECT_FALSE(used.trip().tripped);
  used.step(900);
  fresh.step(900);
  EXPECT_TRUE(same(seen(used), seen(fresh)));
}

TEST(Names, EveryTableIsCompleteAndItsKeysAreUnique) {
  auto check = [](auto lookup, auto number_of, int count) {
    std::set<std::string> keys;
    for (int k = 1; k <= count; ++k) {
      const auto& n = lookup(k);
      EXPECT_EQ(n.number, k);
      EXPECT_TRUE(keys.insert(n.key).second) << n.key;
      EXPECT_EQ(number_of(n.key), k);
      EXPECT_GT(std::string(n.description).size(), 8u) << n.key;
      for (char ch : std::string(n.key))
        EXPECT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_') << n.key;
    }
    EXPECT_THROW(lookup(0), std::out_of_range);
    EXPECT_THROW(lookup(count + 1), std::out_of_range);
    EXPECT_THROW(number_of("no_such_key"), std::invalid_argument);
  };
  check(measurement, measurement_number, kMeasCount);
  check(valve, valve_number, kValveCount);
  check(disturbance, disturbance_number, kFlagCount);
  check(limit, limit_number, kLimitCount);
  check(state, state_number, kStateCount);
  check(walk, walk_number, kWalkCount);
  check(stream, stream_number, kStreamCount);
}

// The streams join the places of the plant as its balances do: each valve
// that moves process material (1-8) sets one stream, every vessel has a
// stream in and a stream out, and a stream's measurement reads a flow.
TEST(Names, StreamsJoinTheVesselsAndNameTheirValvesAndFlows) {
  const std::set<std::string> places = {"outside", "feed_header", "reactor", "separator", "stripper",
                                        "stripper_feed"};
  std::set<int> valves;
  std::set<std::string> entered, left;
  for (int s = 1; s <= kStreamCount; ++s) {
    const StreamName& n = stream(s);
    EXPECT_TRUE(places.count(n.from) && places.count(n.to)) << n.key;
    EXPECT_NE(std::string(n.from), n.to) << n.key;
    left.insert(n.from);
    entered.insert(n.to);
    if (n.valve) {
      EXPECT_TRUE(valves.insert(n.valve).second) << n.key << " shares valve " << n.valve;
    }
    if (n.meas) {
      const std::string unit = measurement(n.meas).unit;
      EXPECT_TRUE(unit == "kscmh" || unit == "kg/h" || unit == "m3/h") << n.key << " read by " << unit;
    }
  }
  EXPECT_EQ(valves, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(entered, places);
  EXPECT_EQ(left, places);
  EXPECT_EQ(stream(13).meas, measurement_number("product_flow"));
  EXPECT_EQ(stream(9).valve, valve_number("recycle_valve"));
}

}  // namespace
}  // namespace plantsim
