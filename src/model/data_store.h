// The model's data store: every parameter and persistent variable of one
// plant apart from the state vector, and the packed persistent state that
// carries it between host calls.
//
// Units: hours, lb-mol, cubic feet, mmHg absolute, degrees Celsius, millions
// of BTU. Element numbers in the comments are 1-based positions in the block
// (and, for process_block, in the packed state as well).
#pragma once

#include <cstddef>
#include <cstdint>

#include "numerics/float_model.h"
#include "plantsim/names.h"
#include "plantsim/one_based.h"
#include "plantsim/plant.h"
#include "plantsim/plant_options.h"

namespace plant {

using plantsim::OneBased;  // the model's vectors are the public 1-based arrays

// Counts of the public tables (plantsim/names.h), under the model's names.
constexpr int kStates = plantsim::kStateNameCount;  // state and deriv: 50
constexpr int kMeas = plantsim::kMeasCount;         // measurement vector: 41
constexpr int kValves = plantsim::kValveCount;      // valve commands and positions: 12
constexpr int kFlags = plantsim::kFlagCount;        // disturbance flags: 20
constexpr int kWalks = plantsim::kWalkNameCount;    // random-walk processes: 12
constexpr int kComponents = 8;
constexpr int kStreams = 13;
constexpr int kPacked = plantsim::kPackedCount;  // packed persistent state: 869

using StateVector = OneBased<double, kStates>;
using MeasVector = OneBased<double, kMeas>;
using ValveVector = OneBased<double, kValves>;
using PackedState = OneBased<double, kPacked>;
using CompVector = OneBased<double, kComponents>;      // one value per component
using StreamVector = OneBased<double, kStreams>;       // one value per stream
using StreamCompTable = OneBased<CompVector, kStreams>;  // [stream][component]

// Euler step of the entry points: the Plant's step (plant.h), the
// single-precision value of 1/3600 h.
constexpr double kStep = plantsim::kStepHours;

// Process variables and parameters, 580 doubles. Element k here is element k
// of the packed state.
struct ProcessBlock {
  CompVector reactor_liquid_holdup;      // 1-8    lb-mol; components 1-3 always 0
  CompVector reactor_vapour_holdup;      // 9-16   lb-mol
  double reactor_liquid_total;           // 17     lb-mol
  double reactor_vapour_total;           // 18     lb-mol
  CompVector reactor_liquid_fraction;    // 19-26  mole fraction
  CompVector reactor_vapour_fraction;    // 27-34  mole fraction
  double reactor_energy;                 // 35     MMBTU, copy of state 9
  double reactor_molar_enthalpy;         // 36     MMBTU/lb-mol of liquid
  double reactor_temp;                   // 37     deg C; start of the next solve
  double reactor_temp_k;                 // 38     K
  double reactor_liquid_density;         // 39     lb-mol/ft3
  double reactor_liquid_volume;          // 40     ft3
  double reactor_vapour_volume;          // 41     ft3
  double reactor_volume;                 // 42     ft3 (parameter)
  double reactor_pressure;               // 43     mmHg
  CompVector reactor_partial_pressure;   // 44-51  mmHg
  CompVector reactor_production;         // 52-59  lb-mol/h; element 53 never written
  OneBased<double, 4> reaction_rate;     // 60-63  lb-mol/h
  double reaction_heat;                  // 64     MMBTU/h
  double reactor_coolant_flow;           // 65     coolant flow units
  double reactor_coolant_temp;           // 66     deg C, copy of state 37
  double reactor_heat_duty;              // 67     MMBTU/h into the reactor
  double reactor_coolant_capacity;       // 68     divisor of d(state 37)/dt (parameter)
  double reactor_ua;                     // 69     MMBTU/(h K)
  CompVector separator_liquid_holdup;    // 70-77  lb-mol; components 1-3 always 0
  CompVector separator_vapour_holdup;    // 78-85  lb-mol
  double separator_liquid_total;         // 86     lb-mol
  double separator_vapour_total;         // 87     lb-mol
  CompVector separator_liquid_fraction;  // 88-95  mole fraction
  CompVector separator_vapour_fraction;  // 96-103 mole fraction
  double separator_energy;               // 104    MMBTU, copy of state 18
  double separator_molar_enthalpy;       // 105    MMBTU/lb-mol of liquid
  double separator_temp;                 // 106    deg C; start of the next solve
  double separator_temp_k;               // 107    K
  double separator_liquid_density;       // 108    lb-mol/ft3
  double separator_liquid_volume;        // 109    ft3
  double separator_vapour_volume;        // 110    ft3
  double separator_volume;               // 111    ft3 (parameter)
  double separator_pressure;             // 112    mmHg
  CompVector separator_partial_pressure; // 113-120 mmHg
  double separator_coolant_flow;         // 121    coolant flow units
  double separator_coolant_temp;         // 122    deg C, copy of state 38
  double separator_heat_duty;            // 123    MMBTU/h into the separator
  double separator_coolant_capacity;     // 124    divisor of d(state 38)/dt (parameter)
  CompVector stripper_holdup;            // 125-132 lb-mol
  double stripper_total;                 // 133    lb-mol
  CompVector stripper_fraction;          // 134-141 mole fraction
  double stripper_energy;                // 142    MMBTU, copy of state 27
  double stripper_molar_enthalpy;        // 143    MMBTU/lb-mol
  double stripper_temp;                  // 144    deg C; start of the next solve
  double stripper_liquid_density;        // 145    lb-mol/ft3
  double stripper_liquid_volume;         // 146    ft3
  double stripper_level_span;            // 147    ft3, level measurement span (parameter)
  double stripper_heat_duty;             // 148    MMBTU/h from the heating valve
  CompVector header_holdup;              // 149-156 lb-mol
  double header_total;                   // 157    lb-mol
  CompVector header_fraction;            // 158-165 mole fraction
  double header_energy;                  // 166    MMBTU, copy of state 36
  double header_molar_energy;            // 167    MMBTU/lb-mol (internal energy)
  double header_temp;                    // 168    deg C; start of the next solve
  double header_temp_k;                  // 169    K
  double header_volume;                  // 170    ft3 (parameter)
  double header_pressure;                // 171    mmHg
  ValveVector valve_target;              // 172-183 percent, last accepted command
  ValveVector valve_range;               // 184-195 flow at 100 percent (parameter; 5, 6, 12 unused)
  ValveVector valve_time_const;          // 196-207 h (parameter)
  StreamVector stream_flow;              // 208-220 lb-mol/h
  StreamCompTable stream_comp_flow;      // 221-324 lb-mol/h, [stream][component]
  StreamCompTable stream_fraction;       // 325-428 mole fraction, [stream][component]
  StreamVector stream_mol_weight;        // 429-441 lb/lb-mol
  StreamVector stream_enthalpy;          // 442-454 MMBTU/lb-mol
  StreamVector stream_temp;              // 455-467 deg C
  CompVector stripper_split;             // 468-475 share of the stripper feed to stream 5
  double compressor_max_flow;            // 476    compressor flow scale (parameter)
  double compressor_max_ratio;           // 477    upper clamp of the pressure ratio (parameter)
  double compressor_work;                // 478    MMBTU/h
  double reactor_coolant_inlet_temp;     // 479    deg C (disturbed input)
  double separator_coolant_inlet_temp;   // 480    deg C (disturbed input)
  OneBased<double, 2> reaction_heat_coeff;  // 481-482 MMBTU/lb-mol of reactions 1, 2 (parameter)
  double unused_483;                     // 483    travels untouched
  double agitator_factor;                // 484    from the position of valve 12
  OneBased<double, 22> unused_485;       // 485-506 travel untouched
  OneBased<double, 19> analyzer_hold;    // 507-525 mol percent, sample to report next
  MeasVector noise_sigma;                // 526-566 standard deviation per meas entry (parameter)
  double next_sample_time_1;             // 567    h, analyzer group 1 (0.1 h period)
  double next_sample_time_2;             // 568    h, analyzer group 2 (0.25 h period)
  ValveVector valve_stick_band;          // 569-580 percent (parameter)
};

// Eleven arrays of twelve: segment state (1-6) and parameters (7-11) of the
// random-walk processes.
struct WalkTable {
  OneBased<double, kWalks> walk_a0;          // 1  value at the segment start
  OneBased<double, kWalks> walk_a1;          // 2  slope at the segment start, per h
  OneBased<double, kWalks> walk_a2;          // 3  quadratic coefficient, per h^2
  OneBased<double, kWalks> walk_a3;          // 4  cubic coefficient, per h^3
  OneBased<double, kWalks> walk_t_start;     // 5  h
  OneBased<double, kWalks> walk_t_end;       // 6  h, next segment drawn at or after it
  OneBased<double, kWalks> walk_len_dev;     // 7  h, half-width of segment lengths (parameter)
  OneBased<double, kWalks> walk_len_mean;    // 8  h, mean segment length (parameter)
  OneBased<double, kWalks> walk_level_dev;   // 9  half-width of segment end values (parameter)
  OneBased<double, kWalks> walk_level_base;  // 10 base value, value at time zero (parameter)
  OneBased<double, kWalks> walk_slope_dev;   // 11 half-width of segment end slopes (parameter)
};

// Fourteen arrays of eight per-component constants (mass-based coefficients;
// multiplied by mol_weight they become molar).
struct ComponentTable {
  CompVector vapour_pressure_a;  // 1  ln(mmHg) (parameter)
  CompVector vapour_pressure_b;  // 2  ln(mmHg) deg C (parameter)
  CompVector vapour_pressure_c;  // 3  deg C (parameter)
  CompVector liquid_cp_a;        // 4  MMBTU/(lb deg F) (parameter)
  CompVector liquid_cp_b;        // 5  per deg C (parameter)
  CompVector liquid_cp_c;        // 6  per deg C^2 (parameter)
  CompVector vapour_cp_a;        // 7  MMBTU/(lb deg F) (parameter)
  CompVector vapour_cp_b;        // 8  per deg C (parameter)
  CompVector vapour_cp_c;        // 9  per deg C^2 (parameter)
  CompVector vaporization_heat;  // 10 MMBTU/lb at 0 deg C (parameter)
  CompVector density_a;          // 11 lb/ft3 (parameter)
  CompVector density_b;          // 12 per deg C (parameter)
  CompVector density_c;          // 13 per deg C^2 (parameter)
  CompVector mol_weight;         // 14 lb/lb-mol (parameter)
};

// The whole store, blocks in packed-state order; meas and mv travel as host
// arguments of their own and close the struct.
struct DataStore {
  ProcessBlock process_block;                     // packed 1-580
  OneBased<int32_t, kValves> valve_stick_flags;   // packed 581-592, 0 or 1
  WalkTable walk_table;                           // packed 593-724
  OneBased<int32_t, kWalks> walk_enable;          // packed 725-736, from dist_flags
  ComponentTable component_table;                 // packed 737-848
  double random_seed;                             // packed 849, whole number < 2^32
  OneBased<int32_t, kFlags> dist_flags;           // packed 850-869, 0 or 1 after an evaluation
  MeasVector meas;                                // measurements (not packed)
  ValveVector mv;                                 // valve commands, percent (not packed)
  // Beside the exact model, not packed: the experimental options (defaults:
  // the exact model) and the state of the second generator, which serves the
  // noise in split-stream mode (whole number < 2^32, like random_seed).
  plantsim::PlantOptions options;                 // intensities, noise scales, streams
  double noise_seed = plantsim::kDefaultNoiseSeed;  // noise generator state (split streams)
};

// Where each block starts in the packed state (1-based) and how many
// elements it has.
struct PackedBlock {
  int first;
  int count;
};
namespace packed {
constexpr PackedBlock process_block{1, 580};
constexpr PackedBlock valve_stick_flags{581, kValves};
constexpr PackedBlock walk_table{593, 132};
constexpr PackedBlock walk_enable{725, kWalks};
constexpr PackedBlock component_table{737, 112};
constexpr PackedBlock random_seed{849, 1};
constexpr PackedBlock dist_flags{850, kFlags};
}  // namespace packed

// Fills the 869 doubles from the store; integers become exact doubles.
void pack_data_store(const DataStore& store, PackedState& packed_state);

// Fills every block of the store except meas and mv; integer blocks take the
// value truncated toward zero (see to_int32).
void unpack_data_store(DataStore& store, const PackedState& packed_state);

// The same on 869 doubles that live elsewhere (a host array): packed element
// k is packed[k - 1].
void pack_data_store(const DataStore& store, double* packed);
void unpack_data_store(DataStore& store, const double* packed);

// Host double to model integer: truncation toward zero. NaN gives 0, values
// beyond the 32-bit range saturate at its ends, so no input is undefined.
inline int32_t to_int32(double x) {
  if (x != x) return 0;
  if (x >= 2147483648.0) return INT32_MAX;
  if (x <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(x);  // truncates toward zero, in range
}

}  // namespace plant
