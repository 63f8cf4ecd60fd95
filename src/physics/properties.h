// Mixture properties of the eight components: molar enthalpy (liquid or
// vapour), vapour internal energy, their temperature slopes, the temperature
// that matches a given enthalpy, and the liquid molar density.
//
// Temperatures in deg C; coefficients are per unit mass and become molar
// through mol_weight. Every sum runs over components 1 to 8 in order.
#pragma once

#include <cmath>
#include <cstdint>

#include "model/data_store.h"
#include "model/lane_code.h"
#include "model/units.h"

namespace plant {

// phase 0: liquid enthalpy; any other value: vapour enthalpy; 2 also takes
// off the pV term, giving the vapour internal energy.
enum Phase : int32_t { kLiquid = 0, kVapour = 1, kVapourEnergy = 2 };

namespace property_constants {
constexpr double kEnthalpyScale = 1.8;               // per deg F to per deg C
constexpr double kVapourEnergyFactor = 3.57696e-6;   // MMBTU/(lb-mol K)
constexpr double kTemperatureTolerance = 1e-12;      // deg C
constexpr int kIterationLimit = 100;
}  // namespace property_constants

namespace property_detail {

// The heat-capacity polynomial of a phase: a + b T + c T^2 per unit mass.
struct HeatCapacity {
  const CompVector& a;
  const CompVector& b;
  const CompVector& c;
  const bool vapour;  // the vapour enthalpy adds the vaporization heat
};

inline HeatCapacity heat_capacity(const ComponentTable& c, int32_t phase) {
  if (phase == kLiquid) return {c.liquid_cp_a, c.liquid_cp_b, c.liquid_cp_c, false};
  return {c.vapour_cp_a, c.vapour_cp_b, c.vapour_cp_c, true};
}

// Enthalpy per unit mass of component k relative to the liquid at 0 deg C:
// the integral of the heat capacity, plus the vaporization heat for vapour.
inline double enthalpy_term(const ComponentTable& c, const HeatCapacity& cp, int k, double t,
                            double t2) {
  using namespace property_constants;
  const double h = ((cp.c[k] * t2 / 3.0 + (cp.b[k] * t * 0.5 + cp.a[k])) * t) * kEnthalpyScale;
  return cp.vapour ? h + c.vaporization_heat[k] : h;
}

// Its temperature derivative: the heat capacity itself.
inline double slope_term(const HeatCapacity& cp, int k, double t, double t2) {
  using namespace property_constants;
  return (cp.c[k] * t2 + (cp.b[k] * t + cp.a[k])) * kEnthalpyScale;
}

// mixture_enthalpy and enthalpy_slope in one pass over the components, each
// sum formed exactly as in the two routines.
inline void enthalpy_with_slope(const ComponentTable& c, const CompVector& fraction, double t,
                                double& h, double& s, int32_t phase) {
  using namespace property_constants;
  const HeatCapacity cp = heat_capacity(c, phase);
  const double t2 = t * t;
  double h_term[kComponents], s_term[kComponents];  // terms first, then the sums
  for (int k = 1; k <= kComponents; ++k) {
    const double xm = fraction[k] * c.mol_weight[k];
    h_term[k - 1] = xm * enthalpy_term(c, cp, k, t, t2);
    s_term[k - 1] = xm * slope_term(cp, k, t, t2);
  }
  h = 0.0;
  s = 0.0;
  for (int k = 0; k < kComponents; ++k) {
    h += h_term[k];
    s += s_term[k];
  }
  if (phase == kVapourEnergy) {
    h = h - (t + kKelvinOffset) * kVapourEnergyFactor;
    s = s - kVapourEnergyFactor;
  }
}

}  // namespace property_detail

inline void mixture_enthalpy(const ComponentTable& c, const CompVector& fraction,
                             double temp, double& value, int32_t phase) {
  using namespace property_constants;
  const property_detail::HeatCapacity cp = property_detail::heat_capacity(c, phase);
  const double t = temp;
  const double t2 = t * t;
  // The terms first (independent of each other, so the compiler may compute
  // two at once), then their sum in component order.
  double term[kComponents];
  for (int k = 1; k <= kComponents; ++k)
    term[k - 1] = (fraction[k] * c.mol_weight[k]) * property_detail::enthalpy_term(c, cp, k, t, t2);
  value = 0.0;
  for (int k = 0; k < kComponents; ++k) value += term[k];
  if (phase == kVapourEnergy) value = value - (t + kKelvinOffset) * kVapourEnergyFactor;
}

inline void enthalpy_slope(const ComponentTable& c, const CompVector& fraction, double temp,
                           double& value, int32_t phase) {
  using namespace property_constants;
  const property_detail::HeatCapacity cp = property_detail::heat_capacity(c, phase);
  const double t = temp;
  const double t2 = t * t;
  value = 0.0;
  for (int k = 1; k <= kComponents; ++k)
    value += (fraction[k] * c.mol_weight[k]) * property_detail::slope_term(cp, k, t, t2);
  if (phase == kVapourEnergy) value = value - kVapourEnergyFactor;
}

// Newton iteration from the guess in temp. Stops after the first step
// smaller than the tolerance (keeping that step); after 100 steps without
// one, temp goes back to the guess. A NaN step never passes the test, so a
// NaN solve also ends on the guess.
inline void mixture_temperature(const ComponentTable& c, const CompVector& fraction,
                                double& temp, double target, int32_t phase) {
  using namespace property_constants;
  const double guess = temp;
  for (int step = 0; step < kIterationLimit; ++step) {
    double h, s;
    property_detail::enthalpy_with_slope(c, fraction, temp, h, s, phase);
    const double e = h - target;
    const double d = -(e / s);
    temp = temp + d;
    if (std::fabs(d) < kTemperatureTolerance) return;
  }
  temp = guess;
}

// One mixture_temperature for solving several side by side.
struct TemperatureSolve {
  const ComponentTable* table;  // coefficients of the plant the solve belongs to
  const CompVector* fraction;   // mole fractions
  double* temp;                 // deg C: the guess in, the solution out
  double target;                // enthalpy (or internal energy) to match, MMBTU/lb-mol
  int32_t phase;                // kLiquid, kVapour or kVapourEnergy
};
constexpr int kMaxTemperatureSolves = 128;

// mixture_temperature of each of solves[0..count-1] (count up to
// kMaxTemperatureSolves), their Newton steps taken in turns, one step of each
// unfinished solve a turn: independent chains of divisions the processor
// overlaps. The wide code (x86 with AVX) takes four solves a vector. Each
// solve takes its own steps in its own order and ends with the bits it has
// alone, on either code.
void mixture_temperatures(const TemperatureSolve* solves, int count, LaneCode code);
// Whether this processor runs the wide code of the solves
// (temperature_lanes_x86.cpp).
bool wide_temperatures_available();
void mixture_temperatures_wide(const TemperatureSolve* solves, int count);

inline void liquid_density(const ComponentTable& c, const CompVector& fraction, double temp,
                           double& value) {
  const double t = temp;
  double sum = 0.0;
  for (int k = 1; k <= kComponents; ++k)
    sum = sum + (fraction[k] * c.mol_weight[k]) /
                    ((c.density_c[k] * t + c.density_b[k]) * t + c.density_a[k]);
  value = 1.0 / sum;
}

}  // namespace plant
