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

namespace plant {

// phase 0: liquid enthalpy; any other value: vapour enthalpy; 2 also takes
// off the pV term, giving the vapour internal energy.
enum Phase : int32_t { kLiquid = 0, kVapour = 1, kVapourEnergy = 2 };

namespace property_constants {
constexpr double kEnthalpyScale = 1.8;               // per deg F to per deg C
constexpr double kKelvin = double(273.15f);
constexpr double kVapourEnergyFactor = 3.57696e-6;   // MMBTU/(lb-mol K)
constexpr double kTemperatureTolerance = 1e-12;      // deg C
constexpr int kIterationLimit = 100;
}  // namespace property_constants

inline void mixture_enthalpy(const ComponentTable& c, const CompVector& fraction,
                             double temp, double& value, int32_t phase) {
  using namespace property_constants;
  const double t = temp;
  const double t2 = t * t;
  value = 0.0;
  if (phase == kLiquid) {
    for (int k = 1; k <= kComponents; ++k) {
      const double h =
          ((c.liquid_cp_c[k] * t2 / 3.0 + (c.liquid_cp_b[k] * t * 0.5 + c.liquid_cp_a[k])) * t) *
          kEnthalpyScale;
      value += (fraction[k] * c.mol_weight[k]) * h;
    }
  } else {
    for (int k = 1; k <= kComponents; ++k) {
      const double h =
          ((c.vapour_cp_c[k] * t2 / 3.0 + (c.vapour_cp_b[k] * t * 0.5 + c.vapour_cp_a[k])) * t) *
              kEnthalpyScale +
          c.vaporization_heat[k];
      value += (fraction[k] * c.mol_weight[k]) * h;
    }
  }
  if (phase == kVapourEnergy) value = value - (t + kKelvin) * kVapourEnergyFactor;
}

inline void enthalpy_slope(const ComponentTable& c, const CompVector& fraction, double temp,
                           double& value, int32_t phase) {
  using namespace property_constants;
  const double t = temp;
  const double t2 = t * t;
  value = 0.0;
  if (phase == kLiquid) {
    for (int k = 1; k <= kComponents; ++k) {
      const double s = (c.liquid_cp_c[k] * t2 + (c.liquid_cp_b[k] * t + c.liquid_cp_a[k])) *
                       kEnthalpyScale;
      value += (fraction[k] * c.mol_weight[k]) * s;
    }
  } else {
    for (int k = 1; k <= kComponents; ++k) {
      const double s = (c.vapour_cp_c[k] * t2 + (c.vapour_cp_b[k] * t + c.vapour_cp_a[k])) *
                       kEnthalpyScale;
      value += (fraction[k] * c.mol_weight[k]) * s;
    }
  }
  if (phase == kVapourEnergy) value = value - kVapourEnergyFactor;
}

namespace property_detail {

// mixture_enthalpy and enthalpy_slope in one pass over the components: each
// sum is formed exactly as in the two routines, only the loop is shared.
inline void enthalpy_with_slope(const ComponentTable& c, const CompVector& fraction, double t,
                                double& h, double& s, int32_t phase) {
  using namespace property_constants;
  const double t2 = t * t;
  const CompVector& cp_a = phase == kLiquid ? c.liquid_cp_a : c.vapour_cp_a;
  const CompVector& cp_b = phase == kLiquid ? c.liquid_cp_b : c.vapour_cp_b;
  const CompVector& cp_c = phase == kLiquid ? c.liquid_cp_c : c.vapour_cp_c;
  h = 0.0;
  s = 0.0;
  for (int k = 1; k <= kComponents; ++k) {
    const double xm = fraction[k] * c.mol_weight[k];
    double hk = ((cp_c[k] * t2 / 3.0 + (cp_b[k] * t * 0.5 + cp_a[k])) * t) * kEnthalpyScale;
    if (phase != kLiquid) hk = hk + c.vaporization_heat[k];
    h += xm * hk;
    s += xm * ((cp_c[k] * t2 + (cp_b[k] * t + cp_a[k])) * kEnthalpyScale);
  }
  if (phase == kVapourEnergy) {
    h = h - (t + kKelvin) * kVapourEnergyFactor;
    s = s - kVapourEnergyFactor;
  }
}

}  // namespace property_detail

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
