// Condition of the four vessels from the state vector: holdups, totals,
// fractions, temperatures, densities, volumes and pressures.
//
// In reactor and separator, components 1-3 are held only as vapour and 4-8
// count entirely as liquid (their vapour amounts are derived from the
// pressure and are not taken from the liquid).
#include "model/evaluation.h"
#include "numerics/exact_math.h"
#include "physics/properties.h"

namespace plant {
namespace {

// A float widened to double, so not quite the double 998.9; dropping the f would change the low
// digits of the pressures.
constexpr double kGasConstant = double(998.9f);  // ft3 mmHg / (lb-mol K)

// First state of each block (components 1..8 follow).
constexpr int kReactorStates = 0;    // 1-8 holdups, 9 energy
// The offset is one below the block's first index because components count from 1: separator
// component 4 is state 9 + 4 = 13.
constexpr int kSeparatorStates = 9;  // 10-17 holdups, 18 energy
constexpr int kStripperStates = 18;  // 19-26 holdups, 27 energy
constexpr int kHeaderStates = 27;    // 28-35 holdups, 36 energy
// States 37 and 38, the two coolant temperatures, sit between the header energy and the valves, so
// valve 1 is state 39.
constexpr int kValveStates = 38;     // 39-50 valve positions

double sum_of(const CompVector& v) {
  double total = 0.0;
  for (int k = 1; k <= kComponents; ++k) total += v[k];
  return total;
}

// The total must be the sum of the same holdup for the fractions to add up to 1. It is not tested
// for zero: an empty vessel gives 0 / 0, a NaN in each fraction.
void fractions_of(const CompVector& holdup, double total, CompVector& fraction) {
  for (int k = 1; k <= kComponents; ++k) fraction[k] = holdup[k] / total;
}

// Vapour over a liquid: ideal gas for 1-3, vapour pressure times liquid
// fraction for 4-8; returns the total pressure.
double two_phase_pressure(const ComponentTable& c, const CompVector& vapour_holdup,
                          const CompVector& liquid_fraction, double temp, double temp_k,
                          double vapour_volume, CompVector& partial) {
  double pressure = 0.0;
  for (int k = 1; k <= 3; ++k) {
    // p = n R T / V with T in kelvin. Only entries 1 to 3 of the vapour holdup are read, so
    // entries 4 to 8 may still hold values from the previous evaluation here.
    partial[k] = ((vapour_holdup[k] * kGasConstant) * temp_k) / vapour_volume;
    pressure += partial[k];
  }
  for (int k = 4; k <= kComponents; ++k) {
    // Antoine form, exp(a + b / (T + c)), with T in deg C, unlike the gas law above. The result is
    // added to the mmHg pressures, so the coefficients must give mmHg too.
    partial[k] =
        numerics::exp(c.vapour_pressure_b[k] / (temp + c.vapour_pressure_c[k]) + c.vapour_pressure_a[k]) *
        liquid_fraction[k];
    pressure += partial[k];
  }
  return pressure;
}

}  // namespace

// The order matters: the solves need the fractions and molar energies of the first call, and the
// volumes and pressures need the solved temperatures. The solves write through pointers straight
// into the process block, so nothing is copied back between the steps.
void compute_vessel_states(DataStore& store, const StateVector& state, Evaluation& ev) {
  vessel_holdups_and_energies(store, state, ev);
  TemperatureSolve solves[kVesselSolves];
  vessel_temperature_solves(store, solves);
  mixture_temperatures(solves, kVesselSolves, LaneCode::portable);
  vessel_volumes_and_pressures(store);
}

void vessel_holdups_and_energies(DataStore& store, const StateVector& state, Evaluation& ev) {
  ProcessBlock& pb = store.process_block;

  // 1. Holdups.
  for (int k = 1; k <= 3; ++k) {
    // The zeros matter because totals, enthalpies and densities run over all eight components:
    // with them, 1 to 3 get liquid fraction 0 and add nothing to the liquid sums.
    pb.reactor_liquid_holdup[k] = 0.0;
    pb.reactor_vapour_holdup[k] = state[kReactorStates + k];
    pb.separator_liquid_holdup[k] = 0.0;
    pb.separator_vapour_holdup[k] = state[kSeparatorStates + k];
  }
  // The vapour holdups of 4 to 8 are not set here; vessel_volumes_and_pressures fills them once
  // the pressures are known.
  for (int k = 4; k <= kComponents; ++k) {
    pb.reactor_liquid_holdup[k] = state[kReactorStates + k];
    pb.separator_liquid_holdup[k] = state[kSeparatorStates + k];
  }
  // Stripper and header hold a single phase each, liquid and vapour, so their eight states need no
  // split.
  for (int k = 1; k <= kComponents; ++k) {
    pb.stripper_holdup[k] = state[kStripperStates + k];
    pb.header_holdup[k] = state[kHeaderStates + k];
  }
  pb.header_energy = state[36];
  pb.reactor_coolant_temp = state[37];
  pb.separator_coolant_temp = state[38];
  for (int i = 1; i <= kValves; ++i) ev.valve_pos[i] = state[kValveStates + i];

  // 2-3. Totals and mole fractions.
  pb.reactor_liquid_total = sum_of(pb.reactor_liquid_holdup);
  pb.separator_liquid_total = sum_of(pb.separator_liquid_holdup);
  pb.stripper_total = sum_of(pb.stripper_holdup);
  pb.header_total = sum_of(pb.header_holdup);
  fractions_of(pb.reactor_liquid_holdup, pb.reactor_liquid_total, pb.reactor_liquid_fraction);
  fractions_of(pb.separator_liquid_holdup, pb.separator_liquid_total, pb.separator_liquid_fraction);
  fractions_of(pb.stripper_holdup, pb.stripper_total, pb.stripper_fraction);
  fractions_of(pb.header_holdup, pb.header_total, pb.header_fraction);

  // 4. Molar energies; the whole energy state belongs to the liquid.
  pb.reactor_molar_enthalpy = state[9] / pb.reactor_liquid_total;
  pb.separator_molar_enthalpy = state[18] / pb.separator_liquid_total;
  pb.stripper_molar_enthalpy = state[27] / pb.stripper_total;
  // Energy per mole of gas, matched later as an internal energy rather than an enthalpy.
  pb.header_molar_energy = pb.header_energy / pb.header_total;
  pb.reactor_energy = state[9];
  pb.separator_energy = state[18];
  pb.stripper_energy = state[27];

}

// 5. Temperatures, each solve starting from the previous solution.
void vessel_temperature_solves(DataStore& store, TemperatureSolve* solves) {
  ProcessBlock& pb = store.process_block;
  const ComponentTable* c = &store.component_table;
  // Fractions and temperatures are passed by address, so the store must stay in place until the
  // solves have run. The target is copied by value, so the molar energies must be current before
  // this call.
  solves[0] = {c, &pb.reactor_liquid_fraction, &pb.reactor_temp, pb.reactor_molar_enthalpy, kLiquid};
  solves[1] = {c, &pb.separator_liquid_fraction, &pb.separator_temp, pb.separator_molar_enthalpy,
               kLiquid};
  solves[2] = {c, &pb.stripper_fraction, &pb.stripper_temp, pb.stripper_molar_enthalpy, kLiquid};
  // The header is a fixed volume of gas, so its state is internal energy; kVapourEnergy takes the
  // pV term off the enthalpy before matching.
  solves[3] = {c, &pb.header_fraction, &pb.header_temp, pb.header_molar_energy, kVapourEnergy};
}

void vessel_volumes_and_pressures(DataStore& store) {
  ProcessBlock& pb = store.process_block;
  const ComponentTable& c = store.component_table;
  // Kelvin copies for the gas law; densities and vapour pressures below keep using deg C.
  pb.reactor_temp_k = pb.reactor_temp + kKelvinOffset;
  pb.separator_temp_k = pb.separator_temp + kKelvinOffset;
  pb.header_temp_k = pb.header_temp + kKelvinOffset;

  // 6-7. Liquid densities and volumes.
  liquid_density(c, pb.reactor_liquid_fraction, pb.reactor_temp, pb.reactor_liquid_density);
  liquid_density(c, pb.separator_liquid_fraction, pb.separator_temp, pb.separator_liquid_density);
  liquid_density(c, pb.stripper_fraction, pb.stripper_temp, pb.stripper_liquid_density);
  // Moles over molar density: 100 lb-mol at 0.5 lb-mol/ft3 fill 200 ft3.
  pb.reactor_liquid_volume = pb.reactor_liquid_total / pb.reactor_liquid_density;
  pb.separator_liquid_volume = pb.separator_liquid_total / pb.separator_liquid_density;
  pb.stripper_liquid_volume = pb.stripper_total / pb.stripper_liquid_density;
  // The vapour gets what the liquid leaves free. It divides in the gas law below, so it must be
  // set first, and it is positive only while the liquid volume stays under the vessel volume.
  pb.reactor_vapour_volume = pb.reactor_volume - pb.reactor_liquid_volume;
  pb.separator_vapour_volume = pb.separator_volume - pb.separator_liquid_volume;

  // 8-9. Pressures.
  pb.reactor_pressure = two_phase_pressure(c, pb.reactor_vapour_holdup, pb.reactor_liquid_fraction,
                                           pb.reactor_temp, pb.reactor_temp_k,
                                           pb.reactor_vapour_volume, pb.reactor_partial_pressure);
  pb.separator_pressure = two_phase_pressure(
      c, pb.separator_vapour_holdup, pb.separator_liquid_fraction, pb.separator_temp,
      pb.separator_temp_k, pb.separator_vapour_volume, pb.separator_partial_pressure);
  // All gas, so one gas-law step on the total gives the pressure without partial pressures.
  pb.header_pressure = ((pb.header_total * kGasConstant) * pb.header_temp_k) / pb.header_volume;

  // 10-11. Vapour compositions, amounts, and the vapour of the condensables.
  for (int k = 1; k <= kComponents; ++k) {
    pb.reactor_vapour_fraction[k] = pb.reactor_partial_pressure[k] / pb.reactor_pressure;
    pb.separator_vapour_fraction[k] = pb.separator_partial_pressure[k] / pb.separator_pressure;
  }
  // The gas law turned round, n = P V / (R T), giving the moles of all eight components in the
  // vapour space.
  pb.reactor_vapour_total =
      ((pb.reactor_vapour_volume * pb.reactor_pressure) / kGasConstant) / pb.reactor_temp_k;
  pb.separator_vapour_total =
      ((pb.separator_vapour_volume * pb.separator_pressure) / kGasConstant) / pb.separator_temp_k;
  // Starts at 4 because entries 1 to 3 are states already copied in. It must come last, since it
  // needs both the vapour totals and the fractions.
  for (int k = 4; k <= kComponents; ++k) {
    pb.reactor_vapour_holdup[k] = pb.reactor_vapour_total * pb.reactor_vapour_fraction[k];
    pb.separator_vapour_holdup[k] = pb.separator_vapour_total * pb.separator_vapour_fraction[k];
  }
}

}  // namespace plant
