#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "model/data_store.h"
#include "tests/fixtures.h"

namespace plant {
namespace {

TEST(ToInt32, TruncatesTowardZeroAndSaturates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    int32_t out;
  } cases[] = {
      {0.9999, 0},       {-0.5, 0},          {-1.5, -1},         {2.5, 2},
      {2.9, 2},          {0.7, 0},           {-0.0, 0},          {nan, 0},
      {inf, INT32_MAX},  {-inf, INT32_MIN},  {4e9, INT32_MAX},   {-4e9, INT32_MIN},
      {2147483647.9, INT32_MAX},             {-2147483648.9, INT32_MIN},
      {2147483648.0, INT32_MAX},             {-2147483649.0, INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(to_int32(c.in), c.out) << c.in;
}


// A packed state with a distinct value in every element: doubles that are
// not whole, and whole numbers of both signs in the integer blocks.
PackedState distinctive_packed() {
  PackedState p{};
  for (int k = 1; k <= kPacked; ++k) p[k] = 1000.0 + k + 0.3125;
  auto ints = [&p](PackedBlock b) {
    for (int i = 0; i < b.count; ++i) p[b.first + i] = double((i % 5) - 2) * (b.first + i);
  };
  ints(packed::valve_stick_flags);
  ints(packed::walk_enable);
  ints(packed::dist_flags);
  return p;
}

TEST(PackedState, ElementsLandInTheNamedFields) {
  const PackedState p = distinctive_packed();
  DataStore s{};
  unpack_data_store(s, p);
  const ProcessBlock& pb = s.process_block;
  const struct {
    int element;
    double value;
  } cases[] = {
      {1, pb.reactor_liquid_holdup[1]},  {37, pb.reactor_temp},
      {43, pb.reactor_pressure},         {53, pb.reactor_production[2]},
      {106, pb.separator_temp},          {144, pb.stripper_temp},
      {168, pb.header_temp},             {171, pb.header_pressure},
      {172, pb.valve_target[1]},         {207, pb.valve_time_const[12]},
      {221, pb.stream_comp_flow[1][1]},  {324, pb.stream_comp_flow[13][8]},
      {349, pb.stream_fraction[4][1]},   {455, pb.stream_temp[1]},
      {458, pb.stream_temp[4]},          {468, pb.stripper_split[1]},
      {484, pb.agitator_factor},         {507, pb.analyzer_hold[1]},
      {526, pb.noise_sigma[1]},          {567, pb.next_sample_time_1},
      {568, pb.next_sample_time_2},      {580, pb.valve_stick_band[12]},
      {593, s.walk_table.walk_a0[1]},    {664, s.walk_table.walk_t_end[12]},
      {713, s.walk_table.walk_slope_dev[1]}, {724, s.walk_table.walk_slope_dev[12]},
      {737, s.component_table.vapour_pressure_a[1]},
      {848, s.component_table.mol_weight[8]}, {849, s.random_seed},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, p[c.element]) << "element " << c.element;
  EXPECT_EQ(double(s.valve_stick_flags[1]), p[581]);
  EXPECT_EQ(double(s.walk_enable[12]), p[736]);
  EXPECT_EQ(double(s.dist_flags[1]), p[850]);
  EXPECT_EQ(double(s.dist_flags[20]), p[869]);
}

TEST(PackedState, PackAndUnpackRoundTrip) {
  const PackedState p = distinctive_packed();
  DataStore a{};
  unpack_data_store(a, p);
  for (int k = 1; k <= kMeas; ++k) a.meas[k] = -k - 0.5;
  for (int k = 1; k <= kValves; ++k) a.mv[k] = k + 0.125;

  PackedState q{};
  pack_data_store(a, q);
  EXPECT_TRUE(test::same_bits(p, q)) << "integers must become exact doubles";

  // Unpacking into a store full of other values rebuilds every block, and
  // leaves meas and mv (host arguments of their own) alone.
  DataStore b;
  std::memset(static_cast<void*>(&b), 0x5a, sizeof b);  // options too: unpack leaves them
  const MeasVector meas_before = b.meas;
  const ValveVector mv_before = b.mv;
  unpack_data_store(b, q);
  EXPECT_TRUE(test::same_bits(a.process_block, b.process_block));
  EXPECT_TRUE(test::same_bits(a.valve_stick_flags, b.valve_stick_flags));
  EXPECT_TRUE(test::same_bits(a.walk_table, b.walk_table));
  EXPECT_TRUE(test::same_bits(a.walk_enable, b.walk_enable));
  EXPECT_TRUE(test::same_bits(a.component_table, b.component_table));
  EXPECT_TRUE(test::same_bits(a.random_seed, b.random_seed));
  EXPECT_TRUE(test::same_bits(a.dist_flags, b.dist_flags));
  EXPECT_TRUE(test::same_bits(meas_before, b.meas));
  EXPECT_TRUE(test::same_bits(mv_before, b.mv));
}

TEST(PackedState, IntegerBlocksTruncateTowardZero) {
  const double in[] = {0.9999, -0.5, -1.5, 2.5, 0.7, 2.9, -0.9999, 1.0};
  const int32_t out[] = {0, 0, -1, 2, 0, 2, 0, 1};
  for (PackedBlock b : {packed::valve_stick_flags, packed::walk_enable, packed::dist_flags}) {
    PackedState p{};
    for (int i = 0; i < 8; ++i) p[b.first + i] = in[i];
    DataStore s{};
    unpack_data_store(s, p);
    PackedState q{};
    pack_data_store(s, q);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(q[b.first + i], double(out[i])) << "element " << b.first + i << " in " << in[i];
  }
}

// Through the entry point: whatever walk_enable the host passes is
// rewritten from the flags before use.
TEST(PackedState, WalkEnablesFromTheHostHaveNoEffect) {
  auto a = test::started_plant();
  auto b = std::make_unique<EntryPoint>(*a);
  for (int i = 0; i < kWalks; ++i) b->packed[packed::walk_enable.first + i] = 1.0;
  for (EntryPoint* e : {a.get(), b.get()}) {
    for (int call = 0; call < 4; ++call) {  // past the first segment ends at 0.1 h
      step_plant(*e, 50, 120);
      for (int k = 0; k < 120; ++k) e->time += kStep;
    }
  }
  EXPECT_TRUE(test::same_bits(a->packed, b->packed));
  EXPECT_TRUE(test::same_bits(a->state, b->state));
  EXPECT_TRUE(test::same_bits(a->store.meas, b->store.meas));
  for (int i = 0; i < kWalks; ++i) EXPECT_EQ(b->packed[packed::walk_enable.first + i], 0.0);
}

// Stiction switch of valve 1 (not driven by any flag) persists through the
// packed state; that of valve 5 is rewritten from flag 19 at every evaluation.
TEST(PackedState, StictionSwitchesFromTheHost) {
  auto e = test::started_plant();
  e->time = 0.01;
  e->packed[581] = 1.0;
  e->packed[585] = 1.0;
  e->packed[172] = 50.0;  // valve_target[1]
  e->packed[176] = 50.0;  // valve_target[5]
  e->store.mv[1] = 51.5;
  e->store.mv[5] = 51.5;
  step_plant(*e, 50, 1);
  EXPECT_EQ(e->packed[172], 50.0) << "valve 1 is sticky: a 1.5 step is ignored";
  EXPECT_EQ(e->packed[176], 51.5) << "valve 5 follows flag 19, which is 0";
  EXPECT_EQ(e->packed[581], 1.0);
  EXPECT_EQ(e->packed[585], 0.0);

  e->store.mv[1] = 51.9;  // still within the band of the held 50
  step_plant(*e, 50, 1);
  EXPECT_EQ(e->packed[172], 50.0);
  e->store.mv[1] = 52.5;
  step_plant(*e, 50, 1);
  EXPECT_EQ(e->packed[172], 52.5);
  EXPECT_EQ(e->packed[581], 1.0);
}

// Elements the model neither writes nor reads come back as they went in;
// element 53 is read (reactor balance of component 2) but never written.
TEST(PackedState, UnusedElementsTravelUntouched) {
  std::vector<int> untouched = {188, 189, 195, 431, 432, 433, 435, 439, 440, 441, 483};
  for (int k = 485; k <= 506; ++k) untouched.push_back(k);

  auto base = test::started_plant();
  auto e = std::make_unique<EntryPoint>(*base);
  for (int k : untouched) e->packed[k] = -7000.0 - k;
  e->packed[53] = 7.5;
  e->packed[packed::dist_flags.first + 7] = 1;   // flag 8
  e->packed[packed::dist_flags.first + 16] = 1;  // flag 17
  e->packed[packed::dist_flags.first + 18] = 1;  // flag 19
  step_plant(*e, 50, 400);                        // across 0.1 h: walks and analyzers
  for (int k : untouched) EXPECT_EQ(e->packed[k], -7000.0 - k) << "element " << k;
  EXPECT_EQ(e->packed[53], 7.5);

  // Element 53 enters deriv[2] of the first evaluation and nothing else there.
  auto f = std::make_unique<EntryPoint>(*base);
  f->packed[53] = 7.5;
  step_plant(*base, 50, 1);
  step_plant(*f, 50, 1);
  EXPECT_NEAR(f->deriv[2] - base->deriv[2], 7.5, 1e-12);
  for (int i = 1; i <= kStates; ++i)
    if (i != 2) {
      EXPECT_EQ(f->deriv[i], base->deriv[i]) << i;
    }
}

}  // namespace
}  // namespace plant
