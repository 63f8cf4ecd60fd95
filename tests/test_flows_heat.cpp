// Stream flows, compressor, stripper split and the three heat duties.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "tests/fixtures.h"

namespace plant {
namespace {

using plant::Stage;
using test::StageRunner;

// Serves two roles: as an input it probes how a guard treats NaN, and in the case tables it marks
// a field that has no exact value to set or compare.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Flows, ReferenceValuesAtTheInitialState) {
  auto e = test::started_plant();
  const ProcessBlock& pb = e->store.process_block;
  const char* flows[] = {"252.2105", "215.9188", "24.64356", "919.5288", "1025.692",
                         "4164.833", "4164.833", "3251.031", "2646.373", "33.1619",
                         "571.5051", "465.3415", "465.3416"};
  for (int s = 1; s <= kStreams; ++s) EXPECT_SHOWN(pb.stream_flow[s], flows[s - 1]) << s;
  // Holds components 4 to 8, so component j is at index j - 4; the first three components have
  // constant factors, checked below.
  const char* splits[] = {"0.9345096", "0.9503449", "0.9519198", "0.07456318", "0.03903544"};
  for (int j = 4; j <= 8; ++j) EXPECT_SHOWN(pb.stripper_split[j], splits[j - 4]) << j;
  EXPECT_SHOWN(pb.compressor_work, "1.165024");
  EXPECT_SHOWN(pb.reactor_coolant_flow, "411.0581");
  EXPECT_SHOWN(pb.separator_coolant_flow, "217.3619");
  EXPECT_EQ(pb.agitator_factor, 2.0);
  EXPECT_EQ(pb.stripper_split[1], double(0.995f));
  EXPECT_EQ(pb.stripper_split[2], double(0.991f));
  EXPECT_EQ(pb.stripper_split[3], double(0.99f));

  // The base case is a steady state: what enters the header leaves it, and
  // what leaves the reactor leaves the separator.
  const StreamVector& F = pb.stream_flow;
  // With the values above, the inflows add up to 4164.838 against 4164.833 for stream 6. The gap
  // of 0.005 lies within the relative tolerance, which is about 0.021 here.
  EXPECT_NEAR(F[1] + F[2] + F[3] + F[5] + F[9], F[6], 5e-6 * F[6]);
  EXPECT_NEAR(F[9] + F[10] + F[11], F[8], 5e-6 * F[8]);
}

// One evaluation of the initial state through the flows, with a change made
// by `edit` after the stage named in `after`.
struct Case {
  const char* what;
  // Must come before the stage the run ends at. A later stage that computes the edited value again
  // would overwrite the edit.
  Stage after;
  // Gets the runner as well as the store because some inputs, such as valve positions, live in the
  // evaluation (`r.ev`) and not in the store.
  std::function<void(DataStore&, StageRunner&)> edit;
};

// The returned plant keeps the store as the last stage left it. The runner ends with this
// function, so a test that needs a value from `r.ev` must copy it out inside its edit.
std::unique_ptr<EntryPoint> run_case(const Case& c, Stage until = Stage::HeatTransfer) {
  auto e = test::started_plant();
  StageRunner r(e->store, e->state, 0.0);
  r.run_to(c.after);
  c.edit(e->store, r);
  r.run_to(until);
  return e;
}

// The pressures are edited after the vessel stage, which sets them, and before the flows read
// them. The NaN cases pin down that a failed comparison means no flow, so NaN does not spread into
// the stream table.
TEST(Flows, PressureGuards) {
  const auto hdr = [](double p) {
    return [p](DataStore& s, StageRunner&) { s.process_block.header_pressure = p; };
  };
  const auto sep = [](double p) {
    return [p](DataStore& s, StageRunner&) { s.process_block.separator_pressure = p; };
  };
  const auto rct = [](double p) {
    return [p](DataStore& s, StageRunner&) { s.process_block.reactor_pressure = p; };
  };
  // Header below reactor: no reverse flow into the header.
  for (double p : {20000.0, 760.0, kNaN}) {
    auto e = run_case({"header low", Stage::Vessels, hdr(p)});
    EXPECT_EQ(e->store.process_block.stream_flow[6], 0.0) << p;
  }
  {
    auto e = run_case({"reactor NaN", Stage::Vessels, rct(kNaN)});
    // The reactor pressure drives both its inflow, stream 6, and its outflow, stream 8, so one NaN
    // must stop both.
    EXPECT_EQ(e->store.process_block.stream_flow[6], 0.0);
    EXPECT_EQ(e->store.process_block.stream_flow[8], 0.0);
  }
  // Separator at or below one atmosphere: nothing vents.
  for (double p : {760.0, 700.0, kNaN}) {
    auto e = run_case({"separator low", Stage::Vessels, sep(p)});
    EXPECT_EQ(e->store.process_block.stream_flow[10], 0.0) << p;
  }
  {
    auto e = run_case({"separator just above", Stage::Vessels, sep(761.0)});
    EXPECT_GT(e->store.process_block.stream_flow[10], 0.0);
  }
}

// The ratio is header over separator pressure. At or below 1 the flow stays at its upper value
// while the work still follows the real ratio: 15000 / 20514.59 is about 0.73 and gives negative
// work. A NaN ratio gets the same upper flow, but its work is NaN.
TEST(Flows, CompressorRatioClamps) {
  // Taken from an unedited start, because changing the pressures must leave the composition of
  // stream 9 alone; the assertion in the loop checks that.
  const double mw9 = [] {
    auto e = test::started_plant();
    return e->store.process_block.stream_mol_weight[9];
  }();
  const double ps = 20514.59;
  const struct {
    const char* what;
    double header, separator;
    double valve5;  // position; NaN keeps the state's value
    double f9_times_mw;  // expected q, NaN when only bounds are checked
    // 0, -1 and 1 are the expected sign; 2 means that the work must be NaN.
    int work_sign;
  } cases[] = {
      {"equal pressures", ps, ps, kNaN, 280275.0, 0},
      {"header below separator", 15000.0, ps, kNaN, 280275.0, -1},
      {"ratio far above the clamp, valve 5 open", 2.0 * ps, ps, kNaN, 0.001, 1},
      {"NaN separator pressure", 24028.51, kNaN, kNaN, 280275.0, 2},
      {"ratio at the clamp, valve 5 closed", 1.5 * ps, ps, 0.0, kNaN, 1},
  };
  for (const auto& c : cases) {
    auto e = run_case({c.what, Stage::Vessels, [&c](DataStore& s, StageRunner& r) {
                         s.process_block.header_pressure = c.header;
                         s.process_block.separator_pressure = c.separator;
                         // Closing valve 5 takes away its share of the flow. With the valve open,
                         // the small flow left at the clamp falls to the 0.001 floor and hides the
                         // clamped value.
                         if (!std::isnan(c.valve5)) r.ev.valve_pos[5] = c.valve5;
                       }});
    const ProcessBlock& pb = e->store.process_block;
    ASSERT_EQ(pb.stream_mol_weight[9], mw9);
    if (!std::isnan(c.f9_times_mw)) {
      // Compares with a quotient, not a product, so that the expected value is rounded once in the
      // same way as the flow and exact equality can hold.
      EXPECT_EQ(pb.stream_flow[9], c.f9_times_mw / mw9) << c.what;
    } else {
      // q0 at the clamp 1.3 (single) is about 0.06, above the 0.001 floor.
      EXPECT_NEAR(pb.stream_flow[9] * mw9, 0.0566, 0.001) << c.what;
    }
    switch (c.work_sign) {
      case 0: EXPECT_EQ(pb.compressor_work, 0.0) << c.what; break;
      case -1: EXPECT_LT(pb.compressor_work, 0.0) << c.what; break;
      case 1: EXPECT_GT(pb.compressor_work, 0.0) << c.what; break;
      default: EXPECT_TRUE(std::isnan(pb.compressor_work)) << c.what; break;
    }
  }
}

TEST(Flows, AllValvesClosed) {
  auto e = run_case({"closed", Stage::Vessels, [](DataStore&, StageRunner& r) {
                       for (int i = 1; i <= kValves; ++i) r.ev.valve_pos[i] = 0.0;
                     }});
  const ProcessBlock& pb = e->store.process_block;
  for (int s : {1, 2, 3, 10, 11, 13}) EXPECT_EQ(pb.stream_flow[s], 0.0) << s;
  // Stream 4 never gets to zero: a tiny constant remains when its valve is shut.
  EXPECT_EQ(pb.stream_flow[4], 1e-10);
  EXPECT_EQ(pb.reactor_coolant_flow, 0.0);
  // The factor falls from its starting 2.0 to 1.5, not to zero, when the valves close.
  EXPECT_EQ(pb.agitator_factor, 1.5);
  // Stream 11 is empty: the fixed split factors apply.
  EXPECT_EQ(pb.stripper_split[4], double(0.9999f));
}

// Valve range of valve 7 that gives F[11] == 0.1 (single) exactly at 100
// percent, in the order range * pos / 100.
double range_for_switch_flow() {
  // Multiplying by 100 and dividing again can miss the target by a rounding step. The search
  // therefore tries up to 100 neighbouring doubles upwards, then downwards, starting each time
  // from the target itself. NaN reports that none fits.
  const double target = double(0.1f);
  for (double direction : {1.0, 0.0}) {
    double r = target;
    for (int k = 0; k < 100; ++k, r = std::nextafter(r, direction))
      if (r * 100.0 / 100.0 == target) return r;
  }
  return kNaN;
}

// The switch is strict: a flow of exactly 0.1 (single) still takes the fixed factors, and the
// computed ones start just above it. A valve position of 100 against 100.001 puts the flow on
// either side.
TEST(Flows, StripperSplitSwitchFlow) {
  const double range = range_for_switch_flow();
  ASSERT_FALSE(std::isnan(range));
  const double fixed[] = {double(0.9999f), double(0.999f), double(0.999f), double(0.99f),
                          double(0.98f)};
  for (bool above : {false, true}) {
    auto e = run_case({"switch flow", Stage::Vessels, [&](DataStore& s, StageRunner& r) {
                         s.process_block.valve_range[7] = range;
                         r.ev.valve_pos[7] = above ? 100.001 : 100.0;
                       }});
    const ProcessBlock& pb = e->store.process_block;
    if (!above) {
      // Stops the test if the flow is not exactly on the switch, since the checks below would then
      // say nothing about equality.
      ASSERT_EQ(pb.stream_flow[11], double(0.1f));
      for (int j = 4; j <= 8; ++j) EXPECT_EQ(pb.stripper_split[j], fixed[j - 4]) << j;
    } else {
      ASSERT_GT(pb.stream_flow[11], double(0.1f));
      for (int j = 4; j <= 8; ++j) EXPECT_NE(pb.stripper_split[j], fixed[j - 4]) << j;
    }
  }
}

// The temperature factor g of the split, by stripper temperature.
TEST(Flows, StripperSplitTemperatureFactor) {
  const double ks[] = {double(8.501f), double(11.402f), double(11.795f), double(0.048f),
                       double(0.0242f)};
  // The constants are single-precision values widened to double; writing them as plain doubles
  // would shift the results beyond the tolerance of EXPECT_DOUBLE_EQ.
  const auto middle = [](double t) { return double(363.744f) / (177.0 - t) - double(2.2257948f); };
  const struct {
    double t;
    // The cases fix which branch owns each boundary: 170 and 5.292 (single) both belong to the
    // middle one. Lower temperatures and NaN take the constant 0.1.
    double g;
  } cases[] = {
      {65.7310, middle(65.7310)},
      {170.0, middle(170.0)},
      {170.5, 170.5 - double(120.262f)},
      {double(5.292f), middle(double(5.292f))},
      {5.29, double(0.1f)},
      {-40.0, double(0.1f)},
      {kNaN, double(0.1f)},
  };
  for (const auto& c : cases) {
    auto e = run_case({"split", Stage::Vessels, [&c](DataStore& s, StageRunner&) {
                         s.process_block.stripper_temp = c.t;
                       }});
    const ProcessBlock& pb = e->store.process_block;
    const double r = pb.stream_flow[4] / pb.stream_flow[11] * c.g;
    for (int j = 4; j <= 8; ++j) {
      const double rk = r * ks[j - 4];
      // For component 4 at 65.731, g is about 1.043. With the starting flows, r = 919.5288 /
      // 571.5051 * 1.043 = 1.679 and rk = 14.27, so the split is 14.27 / 15.27 = 0.9345, the
      // reference value above.
      EXPECT_DOUBLE_EQ(pb.stripper_split[j], rk / (rk + 1.0)) << "T " << c.t << ", j " << j;
    }
  }
  // The two upper branches meet near 49.7 at 170 deg C.
  EXPECT_NEAR(middle(170.0), 170.0 - double(120.262f), 0.01);
}

TEST(Flows, FeedDisturbances) {
  auto base = test::started_plant();
  const ProcessBlock& b = base->store.process_block;
  for (int flag : {6, 7}) {
    // The flag goes in after the flag stage and before the flows, so this same evaluation already
    // shows its effect.
    auto e = run_case({"flag", Stage::Flags, [flag](DataStore& s, StageRunner&) {
                         s.dist_flags[flag] = 1;
                       }});
    const ProcessBlock& pb = e->store.process_block;
    if (flag == 6) {
      EXPECT_EQ(pb.stream_flow[3], 0.0);
      for (int j = 1; j <= kComponents; ++j) EXPECT_EQ(pb.stream_comp_flow[3][j], 0.0) << j;
    } else {
      // Only the part that comes through the valve is scaled, from about 919.53 to 735.62; the
      // constant 1e-10 is kept apart.
      const double valve_flow = b.stream_flow[4] - 1e-10;
      EXPECT_NEAR(pb.stream_flow[4], 0.8 * valve_flow + 1e-10, 1e-12 * valve_flow);
      EXPECT_EQ(pb.stream_flow[3], b.stream_flow[3]);
    }
  }
}

TEST(Flows, StreamSevenCopiesStreamSix) {
  auto check = [](const ProcessBlock& pb) {
    EXPECT_EQ(pb.stream_flow[7], pb.stream_flow[6]);
    EXPECT_EQ(pb.stream_enthalpy[7], pb.stream_enthalpy[6]);
    EXPECT_EQ(pb.stream_temp[7], pb.stream_temp[6]);
    for (int j = 1; j <= kComponents; ++j) {
      EXPECT_EQ(pb.stream_fraction[7][j], pb.stream_fraction[6][j]) << j;
      EXPECT_EQ(pb.stream_comp_flow[7][j], pb.stream_comp_flow[6][j]) << j;
    }
  };
  auto e = test::started_plant();
  check(e->store.process_block);
  // The packed block starts at flag 1, hence the offset of f - 1. The second check then covers a
  // composition moved by 900 disturbed steps, not just the starting one.
  for (int f : {3, 8, 9, 13}) e->packed[packed::dist_flags.first + f - 1] = 1;
  step_plant(*e, 50, 900);
  check(e->store.process_block);
}

TEST(HeatTransfer, ReferenceValuesAtTheInitialState) {
  auto e = test::started_plant();
  const ProcessBlock& pb = e->store.process_block;
  // The starting level already wets the whole surface, so this is the upper clamp and can be
  // compared exactly.
  EXPECT_EQ(pb.reactor_ua, 0.85549);
  EXPECT_SHOWN(pb.reactor_heat_duty, "-22.07226");
  EXPECT_SHOWN(pb.separator_heat_duty, "-7.303962");
  EXPECT_SHOWN(pb.stripper_heat_duty, "0.4877749");
}

// The share is volume * 0.025 / 7.8 - 0.25, held between 0 and 1. It reaches 0 at a volume of 78
// and 1 at 390, so 77.9 and 391 lie just outside. NaN counts as dry.
TEST(HeatTransfer, WettedShareOfTheReactor) {
  const struct {
    double volume;
    double ua;  // NaN: the middle branch, checked by range only
  } cases[] = {
      {70.0, 0.0}, {77.9, 0.0}, {kNaN, 0.0}, {-5.0, 0.0},
      {391.0, 0.85549}, {1000.0, 0.85549}, {200.0, kNaN},
  };
  for (const auto& c : cases) {
    // The volume changes after the flows are done, so only the heat transfer sees it.
    auto e = run_case({"volume", Stage::Flows, [&c](DataStore& s, StageRunner&) {
                         s.process_block.reactor_liquid_volume = c.volume;
                       }});
    const ProcessBlock& pb = e->store.process_block;
    if (std::isnan(c.ua)) {
      // For a volume of 200 the share is 0.641 - 0.25 = 0.391, which gives a coefficient of about
      // 0.3345.
      const double L = c.volume * double(0.025f) / double(7.8f) - 0.25;
      EXPECT_DOUBLE_EQ(pb.reactor_ua, L * 0.85549) << c.volume;
    } else {
      EXPECT_EQ(pb.reactor_ua, c.ua) << c.volume;
      if (c.ua == 0.0) {
        EXPECT_EQ(pb.reactor_heat_duty, 0.0) << c.volume;
      }
    }
  }
}

TEST(HeatTransfer, StripperHeating) {
  const struct {
    double t;
    int kind;  // 0: no heat; 1: (100 - t) * heating flow; 2: NaN duty
  } cases[] = {{100.0, 0}, {150.0, 0}, {99.0, 1}, {20.0, 1}, {kNaN, 2}};
  for (const auto& c : cases) {
    double heating_flow = 0.0;
    auto e = run_case({"stripper", Stage::Flows, [&](DataStore& s, StageRunner& r) {
                         // The temperature is set after the flow stage, so the splits and the
                         // heating flow keep their starting values and only the duty responds.
                         s.process_block.stripper_temp = c.t;
                         heating_flow = r.ev.heating_flow;
                       }});
    const double q = e->store.process_block.stripper_heat_duty;
    // Without a positive heating flow, the zero duties at 100 and above would prove nothing about
    // the temperature limit.
    ASSERT_GT(heating_flow, 0.0);
    switch (c.kind) {
      case 0: EXPECT_EQ(q, 0.0) << c.t; break;
      case 1: EXPECT_EQ(q, (100.0 - c.t) * heating_flow) << c.t; break;
      default: EXPECT_TRUE(std::isnan(q)) << "NaN takes the heating branch"; break;
    }
  }
  // The valve closes before the flow stage, which derives the heating flow from it. The stripper
  // keeps its starting temperature, where the duty is normally positive, so the zero comes from
  // the valve alone.
  auto closed = run_case({"valve 9 closed", Stage::Vessels, [](DataStore&, StageRunner& r) {
                            r.ev.valve_pos[9] = 0.0;
                          }});
  EXPECT_EQ(closed->store.process_block.stripper_heat_duty, 0.0);
}

TEST(HeatTransfer, SeparatorCoolingNeedsEffluentFlow) {
  // The flow is cleared after the flow stage has set it; the starting duty of -7.303962 must then
  // vanish exactly.
  auto e = run_case({"no effluent", Stage::Flows, [](DataStore& s, StageRunner&) {
                       s.process_block.stream_flow[8] = 0.0;
                     }});
  EXPECT_EQ(e->store.process_block.separator_heat_duty, 0.0);
}

}  // namespace
}  // namespace plant
