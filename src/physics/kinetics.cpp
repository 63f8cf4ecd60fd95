// The four reactions in the reactor's vapour space:
//   1: C1 + C3 + C4 -> C7      2: C1 + C3 + C5 -> C8
//   3: C1 + C5 -> C6           4: 1.5 C4 -> C6 (rate proportional to p1)
// Rates in lb-mol/h from the reactor temperature and partial pressures.
#include "model/evaluation.h"
#include "numerics/exact_math.h"

namespace plant {

void compute_kinetics(DataStore& store, const Evaluation& ev) {
  ProcessBlock& pb = store.process_block;
  const double T = pb.reactor_temp_k;
  const double V = pb.reactor_vapour_volume;
  const CompVector& p = pb.reactor_partial_pressure;

  const double f1 = numerics::exp(double(31.585953f) - double(20130.852f) / T) * ev.report.walks[7];
  const double f2 = numerics::exp(double(3.00094f) - double(10065.426f) / T) * ev.report.walks[8];
  const double f3 = numerics::exp(double(53.406044f) - double(30196.275f) / T);
  const double f4 = f3 * 0.767488334;

  // No power of a pressure that is not positive; a NaN also stops 1 and 2.
  double r1 = 0.0, r2 = 0.0;
  if (p[1] > 0.0 && p[3] > 0.0) {
    const double a = numerics::pow(p[1], double(1.1544f));
    const double b = numerics::pow(p[3], double(0.3735f));
    r1 = ((a * f1) * b) * p[4];
    r2 = ((a * f2) * b) * p[5];
  }
  const double r3 = (p[1] * f3) * p[5];
  const double r4 = (p[1] * f4) * p[4];

  OneBased<double, 4>& R = pb.reaction_rate;
  R[1] = V * r1;
  R[2] = V * r2;
  R[3] = V * r3;
  R[4] = V * r4;

  CompVector& prod = pb.reactor_production;  // prod[2] is never written
  prod[1] = -R[1] - R[2] - R[3];
  prod[3] = -R[1] - R[2];
  prod[4] = -R[1] - 1.5 * R[4];
  prod[5] = -R[2] - R[3];
  prod[6] = R[4] + R[3];
  prod[7] = R[1];
  prod[8] = R[2];

  pb.reaction_heat = pb.reaction_heat_coeff[2] * R[2] + pb.reaction_heat_coeff[1] * R[1];
}

}  // namespace plant
