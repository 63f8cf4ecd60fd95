// Continuous measurements meas[1..22] in engineering units, and their noise.
#include "disturbances/random.h"
#include "instruments/levels.h"
#include "model/evaluation.h"
#include "model/units.h"

namespace plant {
namespace {

constexpr double kGasVolume = double(0.359f);     // thousand ft3 per lb-mol at 0 deg C, 1 atm
constexpr double kKilograms = double(0.454f);     // kg per lb
constexpr double kKiloPascal = double(101.325f);  // kPa per atmosphere
constexpr double kAtmosphere = 760.0;             // mmHg

double gauge_kpa(double mmhg) { return (mmhg - kAtmosphere) / kAtmosphere * kKiloPascal; }
double gas_flow(double lbmol_per_h) { return lbmol_per_h * kGasVolume / kCubicFeetPerM3; }

constexpr int kContinuous = plantsim::kContinuousMeas;  // meas 1-22, the ones with noise

}  // namespace

void compute_measurements(DataStore& store, Evaluation& ev) {
  const ProcessBlock& pb = store.process_block;
  const StreamVector& F = pb.stream_flow;
  MeasVector& m = store.meas;
  m[1] = gas_flow(F[3]);
  m[2] = pb.stream_mol_weight[1] * F[1] * kKilograms;
  m[3] = pb.stream_mol_weight[2] * F[2] * kKilograms;
  m[4] = gas_flow(F[4]);
  m[5] = gas_flow(F[9]);
  m[6] = gas_flow(F[6]);
  m[7] = gauge_kpa(pb.reactor_pressure);
  m[8] = (pb.reactor_liquid_volume - kReactorLevel.offset_ft3) / kReactorLevel.span_ft3 * 100.0;
  m[9] = pb.reactor_temp;
  m[10] = gas_flow(F[10]);
  m[11] = pb.separator_temp;
  m[12] = (pb.separator_liquid_volume - kSeparatorLevel.offset_ft3) / kSeparatorLevel.span_ft3 * 100.0;
  m[13] = gauge_kpa(pb.separator_pressure);
  m[14] = F[11] / pb.separator_liquid_density / kCubicFeetPerM3;
  m[15] = (pb.stripper_liquid_volume - kStripperLevel.offset_ft3) / pb.stripper_level_span * 100.0;
  m[16] = gauge_kpa(pb.header_pressure);
  m[17] = F[13] / pb.stripper_liquid_density / kCubicFeetPerM3;
  m[18] = pb.stripper_temp;
  m[19] = pb.stripper_heat_duty * 1040.0 * kKilograms;
  m[20] = pb.compressor_work * 293.07;
  m[21] = pb.reactor_coolant_temp;
  m[22] = pb.separator_coolant_temp;
  for (int k = 1; k <= kContinuous; ++k) ev.report.clean_meas[k] = m[k];
}

// Fresh noise in every evaluation at positive time, none under shutdown,
// from the generator of the stream mode, times the options' noise scale.
void add_measurement_noise(DataStore& store, const Evaluation& ev) {
  if (ev.shutdown_flag != 0 || !(ev.time > 0.0)) return;
  add_scaled_gauss_noise(noise_generator(store), store.meas, store.process_block.noise_sigma,
                         store.options.meas_noise_scale, 1, kContinuous);
}

}  // namespace plant
