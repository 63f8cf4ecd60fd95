// The base-case operating point: every parameter table, the initial state
// and one evaluation at time 0. Constants written as double(x.f) are
// single-precision literals widened to double, as the plant data are given.
#include "instruments/levels.h"
#include "model/evaluation.h"

namespace plant {
namespace {

#define S(x) double(x##f)

// Component constants, components 1..8 in each row.
const ComponentTable kComponentTable = {
    {{0, 0, 0, S(15.92), S(16.35), S(16.35), S(16.43), S(17.21)}},        // vapour_pressure_a
    {{0, 0, 0, -1444, -2114, -2114, -2748, -3318}},                       // vapour_pressure_b
    {{0, 0, 0, S(259.0), S(265.5), S(265.5), S(232.9), S(249.6)}},        // vapour_pressure_c
    {{1e-6, 1e-6, 1e-6, 9.6e-7, 5.73e-7, 6.52e-7, 5.15e-7, 4.71e-7}},     // liquid_cp_a
    {{0, 0, 0, 8.7e-9, 2.41e-9, 2.18e-9, 5.65e-10, 8.7e-10}},             // liquid_cp_b
    {{0, 0, 0, 4.81e-11, 1.82e-11, 1.94e-11, 3.82e-12, 2.62e-12}},        // liquid_cp_c
    {{3.411e-6, 3.799e-7, 2.491e-7, 3.567e-7, 3.463e-7, 3.93e-7, 1.7e-7, 1.5e-7}},  // vapour_cp_a
    {{7.18e-10, 1.08e-9, 1.36e-11, 8.51e-10, 8.96e-10, 1.02e-9, 0, 0}},   // vapour_cp_b
    {{6e-13, -3.98e-13, -3.93e-14, -3.12e-13, -3.27e-13, -3.12e-13, 0, 0}},  // vapour_cp_c
    {{1e-6, 1e-6, 1e-6, 8.67e-5, 0.00016, 0.00016, 0.000225, 0.000209}},  // vaporization_heat
    {{S(1.0), S(1.0), S(1.0), S(23.3), S(33.9), S(32.8), S(49.9), S(50.5)}},  // density_a
    {{0, 0, 0, S(-0.07), S(-0.0957), S(-0.0995), S(-0.0191), S(-0.0541)}},  // density_b
    {{0, 0, 0, S(-0.0002), S(-0.000152), S(-0.000233), S(-0.000425), S(-0.00015)}},  // density_c
    {{S(2.0), S(25.4), S(28.0), S(32.0), S(46.0), S(48.0), S(62.0), S(76.0)}},  // mol_weight
};

// Base-case state: holdups (lb-mol) and energies (MMBTU) of reactor,
// separator, stripper and feed header, coolant temperatures (deg C), valve
// positions (percent).
const StateVector kInitialState = {{
    S(10.404914), S(4.363996), S(7.57006), S(0.42300424), S(24.155134), S(2.9425976),
    S(154.37706), S(159.1866), S(2.8085227),                                    // reactor 1-9
    S(63.755814), S(26.740261), S(46.385323), S(0.24645215), S(15.204844), S(1.8522662),
    S(52.446396), S(41.20394), S(0.5699318),                                    // separator 10-18
    S(0.43060565), 0.0079906200783, S(0.9056036), 0.016054258216, S(0.75097597),
    0.088582855955, S(48.277264), S(39.38459), S(0.37552974),                  // stripper 19-27
    S(107.75627), S(29.772505), S(88.324814), S(23.039295), S(62.858486), S(5.5463185),
    S(11.922448), S(5.555448), S(0.92184895),                                   // header 28-36
    S(94.59927), S(77.29698),                                                   // coolants 37-38
    S(63.05263), S(53.979706), S(24.643559), S(61.30192), S(22.21), S(40.063747),
    S(38.10034), S(46.534157), S(47.445736), S(41.105812), S(18.113491), 50.0,  // valves 39-50
}};

// Valve time constants in seconds.
constexpr double kValveSeconds[kValves] = {8, 8, 6, 9, 7, 5, 5, 5, 120, 5, 5, 5};

// Noise standard deviation of each measurement, in its own unit.
constexpr double kNoiseSigma[kMeas] = {
    0.0012, 18, 22, 0.05, 0.2, 0.21, 0.3, 0.5, 0.01, 0.0017, 0.01, 1, 0.3, 0.125,
    1, 0.3, 0.115, 0.01, 1.15, 0.2, 0.01, 0.01,                              // continuous
    0.25, 0.1, 0.25, 0.1, 0.25, 0.025, 0.25, 0.1, 0.25, 0.1, 0.25, 0.025, 0.05, 0.05,  // group 1
    0.01, 0.01, 0.01, 0.5, 0.5,                                              // group 2
};

// Random-walk parameters by process: length half-width and mean (h), end
// value half-width and base value. End slopes are never drawn (width 0).
struct WalkParams {
  double len_dev, len_mean, level_dev, level_base;
};
constexpr WalkParams kWalkParams[kWalks] = {
    {0.2, 0.5, 0.03, 0.485},   // 1  stream 4 component 1 fraction
    {0.7, 1.0, 0.003, 0.005},  // 2  stream 4 component 2 fraction
    {0.25, 0.5, 10, 45},       // 3  stream 1 temperature
    {0.7, 1.0, 10, 45},        // 4  stream 4 temperature
    {0.15, 0.25, 10, 35},      // 5  reactor coolant inlet temperature
    {0.15, 0.25, 10, 40},      // 6  separator coolant inlet temperature
    {1.0, 2.0, 0.25, 1},       // 7  reaction 1 rate factor
    {1.0, 2.0, 0.25, 1},       // 8  reaction 2 rate factor
    {0.4, 0.5, 0.25, 0},       // 9  stripper heating, relative
    {1.5, 2.0, 0, 0},          // 10 reactor cooling pulses
    {2.0, 3.0, 0, 0},          // 11 separator cooling pulses
    {1.5, 2.0, 0, 0},          // 12 reactor effluent flow pulses
};

void store_process_parameters(ProcessBlock& pb) {
  pb.reactor_volume = 1300;
  pb.separator_volume = 3500;
  pb.header_volume = 5000;
  pb.reaction_heat_coeff[1] = 0.06899381054;
  pb.reaction_heat_coeff[2] = 0.05;

  ValveVector& range = pb.valve_range;  // 5, 6 and 12 pass no flow of their own
  range[1] = 400;
  range[2] = 400;
  range[3] = 100;
  range[4] = 1500;
  range[7] = 1500;
  range[8] = 1000;
  range[9] = S(0.03);
  range[10] = 1000;
  range[11] = 1200;

  const double split[kComponents] = {S(0.995), S(0.991), S(0.99), S(0.916),
                                     S(0.936), S(0.938), 0.058,   0.0301};
  for (int j = 1; j <= kComponents; ++j) pb.stripper_split[j] = split[j - 1];
  pb.compressor_max_flow = 280275;
  pb.compressor_max_ratio = S(1.3);
  pb.reactor_coolant_capacity = 7060;
  pb.separator_coolant_capacity = 11138;
  pb.stripper_level_span = kStripperLevel.span_ft3;

  // Feed streams 1-4 at 45 deg C.
  StreamCompTable& x = pb.stream_fraction;
  for (int s = 1; s <= 4; ++s)
    for (int j = 1; j <= kComponents; ++j) x[s][j] = 0.0;
  x[1][2] = S(0.0001);
  x[1][4] = S(0.9999);
  x[2][5] = S(0.9999);
  x[2][6] = S(0.0001);
  x[3][1] = S(0.9999);
  x[3][2] = S(0.0001);
  x[4][1] = S(0.485);
  x[4][2] = S(0.005);
  x[4][3] = S(0.51);
  for (int s = 1; s <= 4; ++s) pb.stream_temp[s] = 45;

  for (int i = 1; i <= kValves; ++i) pb.valve_time_const[i] = kValveSeconds[i - 1];
}

#undef S

}  // namespace

void model_initialize(DataStore& store, int32_t state_count, double& time, StateVector& state,
                      StateVector& deriv) {
  Evaluation ev;
  model_initialize(store, state_count, time, state, deriv, ev);
}

void model_initialize(DataStore& store, int32_t state_count, double& time, StateVector& state,
                      StateVector& deriv, Evaluation& ev) {
  ProcessBlock& pb = store.process_block;
  store.component_table = kComponentTable;
  state = kInitialState;

  // Every valve is commanded to stay where it is, and the commands count as
  // accepted.
  for (int i = 1; i <= kValves; ++i) {
    store.mv[i] = state[38 + i];
    pb.valve_target[i] = state[38 + i];
    pb.valve_stick_band[i] = 2;
    store.valve_stick_flags[i] = 0;
  }

  store_process_parameters(pb);
  for (int i = 1; i <= kValves; ++i) pb.valve_time_const[i] = pb.valve_time_const[i] / 3600.0;

  store.random_seed = 1431655765.0;
  store.noise_seed = double(store.options.noise_seed);  // the second generator, split streams
  for (int k = 1; k <= kMeas; ++k) pb.noise_sigma[k] = kNoiseSigma[k - 1];
  for (int k = 1; k <= kFlags; ++k) store.dist_flags[k] = 0;

  WalkTable& w = store.walk_table;
  for (int i = 1; i <= kWalks; ++i) {
    w.walk_len_dev[i] = kWalkParams[i - 1].len_dev;
    w.walk_len_mean[i] = kWalkParams[i - 1].len_mean;
    w.walk_level_dev[i] = kWalkParams[i - 1].level_dev;
    w.walk_level_base[i] = kWalkParams[i - 1].level_base;
    w.walk_slope_dev[i] = 0.0;
  }
  for (int i = 1; i <= kWalks; ++i) {  // the time-zero state of every process
    w.walk_t_start[i] = 0.0;
    w.walk_t_end[i] = 0.1;
    w.walk_a0[i] = w.walk_level_base[i];
    w.walk_a1[i] = 0.0;
    w.walk_a2[i] = 0.0;
    w.walk_a3[i] = 0.0;
  }

  time = 0.0;
  model_derivatives(store, state_count, time, state, deriv, ev);
}

}  // namespace plant
