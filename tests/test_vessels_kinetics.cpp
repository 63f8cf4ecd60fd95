// Vessel condition from the state, and the reaction kinetics and stream
// properties that follow from it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "tests/fixtures.h"

namespace plant {
namespace {

using plant::Stage;
using test::StageRunner;

// The initial state and a store as a fresh start leaves it.
struct Initial {
  // Both accessors return references into this object, so an edit made through them reaches the
  // store that a StageRunner is given. They are valid only while the Initial lives.
  std::unique_ptr<EntryPoint> e = test::started_plant();
  DataStore& store() { return e->store; }
  ProcessBlock& pb() { return e->store.process_block; }
};

TEST(Vessels, ReferenceValuesFromSolvesStartingAtZero) {
  Initial in;  // the start's solves begin at 0 deg C
  const ProcessBlock& pb = in.pb();
  EXPECT_SHOWN(pb.reactor_temp, "120.4000");
  EXPECT_SHOWN(pb.reactor_liquid_volume, "584.625");
  EXPECT_SHOWN(pb.reactor_pressure, "21049.17");
  EXPECT_SHOWN(pb.separator_temp, "80.1094");
  EXPECT_SHOWN(pb.separator_liquid_volume, "172.500");
  EXPECT_SHOWN(pb.separator_pressure, "20514.59");
  EXPECT_SHOWN(pb.stripper_temp, "65.7310");
  EXPECT_SHOWN(pb.stripper_liquid_volume, "156.500");
  EXPECT_SHOWN(pb.header_temp, "86.1201");
  EXPECT_SHOWN(pb.header_pressure, "24028.51");
  EXPECT_SHOWN(pb.reactor_vapour_total, "38.3042");
  EXPECT_SHOWN(pb.separator_vapour_total, "193.448");
  // The offset is the single-precision 273.15 widened to double, which differs from the double
  // 273.15 by about 6e-6, so a plain double constant here would break the exact comparison.
  EXPECT_EQ(pb.reactor_temp_k, pb.reactor_temp + double(273.15f));
  EXPECT_EQ(pb.header_temp_k, pb.header_temp + double(273.15f));
}

TEST(Vessels, CompositionsOfTheTwoPhaseVessels) {
  // At the initial state and after an hour of disturbed running.
  auto e = test::started_plant();
  // Round 0 checks the start, then sets the flags and runs the plant, so that round 1 repeats the
  // same checks on a state the disturbances have moved.
  for (int round = 0; round < 2; ++round) {
    const ProcessBlock& pb = e->store.process_block;
    double r = 0, s = 0;
    for (int k = 1; k <= kComponents; ++k) {
      r += pb.reactor_vapour_fraction[k];
      s += pb.separator_vapour_fraction[k];
    }
    EXPECT_NEAR(r, 1.0, 1e-14);
    EXPECT_NEAR(s, 1.0, 1e-14);
    // Components 1 to 3 do not condense, so their liquid amounts must be exactly 0. The fraction
    // sums above add eight rounded values and therefore get a tolerance.
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(pb.reactor_liquid_fraction[k], 0.0);
      EXPECT_EQ(pb.separator_liquid_fraction[k], 0.0);
      EXPECT_EQ(pb.reactor_liquid_holdup[k], 0.0);
      EXPECT_EQ(pb.separator_liquid_holdup[k], 0.0);
    }
    // Flags are numbered from 1 while the packed range is addressed from its first element, so
    // flag 8 sits at first + 7.
    for (int f : {8, 9, 11, 13, 17}) e->packed[packed::dist_flags.first + f - 1] = 1;
    step_plant(*e, 50, 3600);
  }
}

TEST(Vessels, DoublingTheHeaderKeepsItsTemperatureAndDoublesItsPressure) {
  Initial in;
  const DataStore before = in.store();
  StateVector doubled = in.e->state;
  // Elements 28 to 36 are the whole header: its contents and, in 36, its energy. Scaling by 2 only
  // changes the binary exponent, so ratios stay the same to the bit and the exact comparisons
  // below can hold; a factor such as 3 would bring in rounding.
  for (int i = 28; i <= 36; ++i) doubled[i] = 2.0 * doubled[i];

  // Both runs start from copies of one store, so their temperature solves begin at the same guess
  // and any difference comes from the state alone.
  DataStore a = before, b = before;
  StageRunner ra(a, in.e->state, 0.0), rb(b, doubled, 0.0);
  ra.run_to(Stage::Vessels);
  rb.run_to(Stage::Vessels);
  EXPECT_EQ(b.process_block.header_temp, a.process_block.header_temp);
  EXPECT_EQ(b.process_block.header_pressure, 2.0 * a.process_block.header_pressure);
}

TEST(Vessels, NoNonCondensablesLeavesOnlyVapourPressures) {
  Initial in;
  StateVector state = in.e->state;
  // Elements 1 to 3 are the reactor's holdups of the non-condensable components, and 10 to 12 are
  // the separator's.
  state[1] = state[2] = state[3] = 0.0;
  state[10] = state[11] = state[12] = 0.0;
  StageRunner r(in.store(), state, 0.0);
  r.run_to(Stage::Vessels);
  const ProcessBlock& pb = in.pb();
  double sum = 0.0;
  // Exact equality with the pressure relies on adding in ascending component order, since
  // floating-point sums depend on the order. The zero terms of components 1 to 3 change nothing.
  for (int k = 4; k <= kComponents; ++k) sum += pb.reactor_partial_pressure[k];
  EXPECT_EQ(pb.reactor_pressure, sum);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(pb.reactor_vapour_fraction[k], 0.0);
    EXPECT_EQ(pb.separator_vapour_fraction[k], 0.0);
  }
}

// Reactor energy 0 puts the liquid at 0 deg C: component 4 then contributes
// exp(15.92 - 1444/259) times its liquid fraction.
TEST(Vessels, VapourPressureOfComponentFourAtZeroCelsius) {
  Initial in;
  StateVector state = in.e->state;
  state[9] = 0.0;
  StageRunner r(in.store(), state, 0.0);
  r.run_to(Stage::Vessels);
  const ProcessBlock& pb = in.pb();
  // The expected value holds only at 0 deg C, so the test stops here if the solve ended elsewhere.
  ASSERT_NEAR(pb.reactor_temp, 0.0, 1e-12);
  // The exponent is about 15.92 - 5.575 = 10.345, giving roughly 31,000 times the liquid fraction.
  // The single-precision constants matter: 15.92 taken as a double would shift the result by about
  // 8e-8 of its value, far more than the 1e-12 allowed.
  const double expected = std::exp(-1444.0 / double(259.0f) + double(15.92f)) *
                          pb.reactor_liquid_fraction[4];
  EXPECT_NEAR(pb.reactor_partial_pressure[4], expected, 1e-12 * expected);
}

// A solve that fails keeps the temperature it started from, to the bit.
TEST(Vessels, FailedSolveKeepsThePreviousTemperature) {
  Initial in;
  // These guesses differ from the solved values, 65.731 and 86.1201, so a kept guess cannot be
  // mistaken for a solve that converged.
  in.pb().stripper_temp = 61.0;
  in.pb().header_temp = 83.5;
  StateVector state = in.e->state;
  // Elements 27 and 36 are the stripper and header energies, the targets of the two solves that
  // are to fail.
  state[27] = std::numeric_limits<double>::quiet_NaN();
  state[36] = std::numeric_limits<double>::quiet_NaN();
  StageRunner r(in.store(), state, 0.0);
  r.run_to(Stage::Vessels);
  EXPECT_EQ(in.pb().stripper_temp, 61.0);
  EXPECT_EQ(in.pb().header_temp, 83.5);
  EXPECT_SHOWN(in.pb().reactor_temp, "120.4000");  // the others still solve
}

TEST(Kinetics, ReferenceRatesAtTheInitialState) {
  Initial in;
  const ProcessBlock& pb = in.pb();
  EXPECT_SHOWN(pb.reaction_rate[1], "251.606");
  EXPECT_SHOWN(pb.reaction_rate[2], "204.712");
  EXPECT_SHOWN(pb.reaction_rate[3], "1.13487");
  EXPECT_SHOWN(pb.reaction_rate[4], "0.0528189");
  EXPECT_SHOWN(pb.reaction_heat, "27.5949");
  // Component 2 takes part in no reaction, so its production is exactly 0 and not merely small.
  EXPECT_EQ(pb.reactor_production[2], 0.0);
}

// Kinetics of the initial state with one input changed: which reactions run.
TEST(Kinetics, WhichReactionsRun) {
  // Component 1 enters all four rates, component 3 only those of reactions 1 and 2. Walk 7 scales
  // reaction 1 and walk 8 reaction 2, so zeroing either stops that one reaction and leaves the
  // rest running.
  const struct {
    const char* what;
    int zero_state;  // reactor holdup set to 0, or 0 for none
    bool w7_zero, w8_zero;
    bool r1, r2, r3, r4;
  } cases[] = {
      {"base", 0, false, false, true, true, true, true},
      {"no component 1", 1, false, false, false, false, false, false},
      {"no component 3", 3, false, false, false, false, true, true},
      {"w7 = 0", 0, true, false, false, true, true, true},
      {"w8 = 0", 0, false, true, true, false, true, true},
  };
  for (const auto& c : cases) {
    Initial in;
    StateVector state = in.e->state;
    if (c.zero_state) state[c.zero_state] = 0.0;
    StageRunner r(in.store(), state, 0.0);
    // The run pauses here so that the walks can be zeroed after the disturbance stage has set them
    // and before the kinetics use them.
    r.run_to(Stage::DisturbedInputs);
    if (c.w7_zero) r.ev.report.walks[7] = 0.0;
    if (c.w8_zero) r.ev.report.walks[8] = 0.0;
    r.run_to(Stage::Kinetics);
    const ProcessBlock& pb = in.pb();
    const bool runs[] = {c.r1, c.r2, c.r3, c.r4};
    for (int i = 1; i <= 4; ++i) {
      if (runs[i - 1])
        EXPECT_GT(pb.reaction_rate[i], 0.0) << c.what << ", reaction " << i;
      else
        EXPECT_EQ(pb.reaction_rate[i], 0.0) << c.what << ", reaction " << i;
    }
    // Component 7 is made by reaction 1 alone, so it must stop exactly with it; component 8
    // depends on reaction 2 in the same way.
    if (!c.r1) {
      EXPECT_EQ(pb.reactor_production[7], 0.0) << c.what;
    }
    if (!c.r2) {
      EXPECT_EQ(pb.reactor_production[8], 0.0) << c.what;
    }

    // Reactions turn mass into mass: the net production weighs nothing.
    double mass = 0.0, scale = 0.0;
    for (int k = 1; k <= kComponents; ++k) {
      mass += pb.reactor_production[k] * in.store().component_table.mol_weight[k];
      scale += std::fabs(pb.reactor_production[k] * in.store().component_table.mol_weight[k]);
    }
    // The net is a small difference of large terms, so the tolerance follows the sum of their
    // magnitudes. Without component 1 nothing reacts and both sides are 0, which is why the
    // comparison must admit equality.
    EXPECT_LE(std::fabs(mass), 1e-13 * scale) << c.what;
    EXPECT_EQ(pb.reactor_production[2], 0.0) << c.what;
  }
}

// Each reaction on its own balances with the molecular weights.
TEST(Kinetics, EachReactionConservesMass) {
  Initial in;
  const CompVector& M = in.store().component_table.mol_weight;
  EXPECT_EQ(M[1] + M[3] + M[4], M[7]);
  EXPECT_EQ(M[1] + M[3] + M[5], M[8]);
  EXPECT_EQ(M[1] + M[5], M[6]);
  // Component 4 weighs 32, so one and a half units of it make one unit of component 6 at 48.
  // Component 1 is absent from this balance although the rate of reaction 4 needs it.
  EXPECT_EQ(1.5 * M[4], M[6]);
}

TEST(StreamProperties, PurgeEnthalpyIsTakenBeforeTheCompressorWork) {
  Initial in;
  StageRunner r(in.store(), in.e->state, 0.0);
  r.run_to(Stage::StreamProperties);
  const ProcessBlock& pb = in.pb();
  EXPECT_EQ(pb.stream_enthalpy[10], pb.stream_enthalpy[9]);
  // A copy is needed because pb refers to the live store, and running on to the flows stage
  // overwrites the enthalpy of stream 9 with the compressor work included.
  const double h9 = pb.stream_enthalpy[9];
  r.run_to(Stage::Flows);
  EXPECT_EQ(pb.stream_enthalpy[10], h9);
  EXPECT_EQ(pb.stream_enthalpy[9], pb.compressor_work / pb.stream_flow[9] + h9);
  EXPECT_GT(pb.stream_enthalpy[9], pb.stream_enthalpy[10]);
}

TEST(StreamProperties, StreamsLeavingVesselsTakeTheirCondition) {
  Initial in;
  const ProcessBlock& pb = in.pb();
  for (int k = 1; k <= kComponents; ++k) {
    EXPECT_EQ(pb.stream_fraction[6][k], pb.header_fraction[k]);
    EXPECT_EQ(pb.stream_fraction[8][k], pb.reactor_vapour_fraction[k]);
    EXPECT_EQ(pb.stream_fraction[9][k], pb.separator_vapour_fraction[k]);
    EXPECT_EQ(pb.stream_fraction[10][k], pb.separator_vapour_fraction[k]);
    EXPECT_EQ(pb.stream_fraction[11][k], pb.separator_liquid_fraction[k]);
    EXPECT_EQ(pb.stream_fraction[13][k], pb.stripper_fraction[k]);
  }
  EXPECT_EQ(pb.stream_temp[8], pb.reactor_temp);
  EXPECT_EQ(pb.stream_temp[11], pb.separator_temp);
  EXPECT_EQ(pb.stream_temp[13], pb.stripper_temp);
  // Liquid streams 11 and 13 use the liquid branch: 0 at 0 deg C.
  StateVector state = in.e->state;
  // Zero energy in the separator (18) and the stripper (27) puts both liquids at 0 deg C. The
  // vapour branch would still leave the vaporization heat there, so a wrong phase shows up.
  state[18] = 0.0;
  state[27] = 0.0;
  StageRunner r(in.store(), state, 0.0);
  r.run_to(Stage::StreamProperties);
  ASSERT_NEAR(pb.separator_temp, 0.0, 1e-12);
  EXPECT_NEAR(pb.stream_enthalpy[11], 0.0, 1e-18);
  EXPECT_NEAR(pb.stream_enthalpy[13], 0.0, 1e-18);
}

}  // namespace
}  // namespace plant
