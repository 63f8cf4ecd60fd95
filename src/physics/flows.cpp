// Flows of the thirteen streams, the compressor relation and the stripper
// split; completes the stream table.
//
// Guards are written so that a NaN takes the guarded branch: "if (!(d >= 0))"
// replaces both a negative and a NaN difference by 0.
#include <cmath>

#include "model/evaluation.h"
#include "physics/properties.h"

namespace plant {
namespace {

// The compressor relation adds the double 273.15 to the separator
// temperature: its own constant, not the single-precision Kelvin offset of
// the property routines (kKelvinOffset). Its results depend on that last
// bit, so the two must stay apart.
constexpr double kCompressorKelvin = 273.15;

// Square root of a pressure difference, no reverse flow.
double sqrt_of_positive(double difference) {
  if (!(difference >= 0.0)) difference = 0.0;
  return std::sqrt(difference);
}

// Share of components 4-8 of the stripper feed that leaves overhead.
void compute_stripper_split(ProcessBlock& pb) {
  CompVector& split = pb.stripper_split;
  const double F11 = pb.stream_flow[11];
  if (!(F11 > double(0.1f))) {
    split[4] = double(0.9999f);
    split[5] = double(0.999f);
    split[6] = double(0.999f);
    split[7] = double(0.99f);
    split[8] = double(0.98f);
    return;
  }
  const double T = pb.stripper_temp;
  double g;
  if (T > 170.0) {
    g = T - double(120.262f);
  } else if (!(T >= double(5.292f))) {
    g = double(0.1f);
  } else {
    g = double(363.744f) / (177.0 - T) - double(2.2257948f);
  }
  const double r = pb.stream_flow[4] / F11 * g;
  constexpr double kSplit[] = {double(8.501f), double(11.402f), double(11.795f), double(0.048f),
                               double(0.0242f)};
  for (int j = 4; j <= kComponents; ++j) {
    const double rk = r * kSplit[j - 4];
    split[j] = rk / (rk + 1.0);
  }
}

}  // namespace

void compute_flows(DataStore& store, Evaluation& ev) {
  ProcessBlock& pb = store.process_block;
  const ValveVector& pos = ev.valve_pos;
  const ValveVector& range = pb.valve_range;
  StreamVector& F = pb.stream_flow;
  StreamCompTable& c = pb.stream_comp_flow;
  StreamCompTable& x = pb.stream_fraction;
  const StreamVector& MW = pb.stream_mol_weight;
  StreamVector& H = pb.stream_enthalpy;
  // Flag times intensity (1 x 1 exact: the full loss is the exact model).
  const double f6 = double(store.dist_flags[6]) * store.options.intensity[6];
  const double f7 = double(store.dist_flags[7]) * store.options.intensity[7];
  const double P_hdr = pb.header_pressure;
  const double P_r = pb.reactor_pressure;
  const double P_s = pb.separator_pressure;

  // 1. Valve-driven flows.
  F[1] = range[1] * pos[1] / 100.0;
  F[2] = range[2] * pos[2] / 100.0;
  F[3] = (1.0 - f6) * pos[3] * range[3] / 100.0;
  F[4] = (1.0 - 0.2 * f7) * pos[4] * range[4] / 100.0 + 1e-10;
  F[11] = range[7] * pos[7] / 100.0;
  F[13] = range[8] * pos[8] / 100.0;
  ev.heating_flow = (ev.report.walks[9] + 1.0) * (range[9] * pos[9]) / 100.0;
  pb.reactor_coolant_flow = range[10] * pos[10] / 100.0;
  pb.separator_coolant_flow = range[11] * pos[11] / 100.0;
  pb.agitator_factor = (pos[12] + 150.0) / 100.0;

  // 2-4. Pressure-driven flows.
  F[6] = sqrt_of_positive(P_hdr - P_r) * 1937.6 / MW[6];
  F[8] = (1.0 - 0.25 * ev.report.walks[12]) * (sqrt_of_positive(P_r - P_s) * 4574.21) /
         MW[8];
  F[10] = sqrt_of_positive(P_s - 760.0) * (pos[6] * 0.151169) / MW[10];

  // 5. Compressor from separator to header.
  double ratio = P_hdr / P_s;
  if (!(ratio >= 1.0)) ratio = 1.0;
  if (!(ratio <= pb.compressor_max_ratio)) ratio = pb.compressor_max_ratio;
  const double q0 =
      (1.0 - ratio * ratio * ratio) * (pb.compressor_max_flow / 1.197) + pb.compressor_max_flow;
  pb.compressor_work = (pb.separator_temp + kCompressorKelvin) * q0 * 1.8e-06 * 1.9872 * (P_hdr - P_s) /
                       (P_s * MW[9]);
  double q = q0 - sqrt_of_positive(P_hdr - P_s) * (pos[5] * 53.349);
  if (!(q >= 0.001)) q = 0.001;
  F[9] = q / MW[9];
  H[9] = pb.compressor_work / F[9] + H[9];

  // 6. Component flows of the streams of known composition.
  constexpr int kKnown[] = {1, 2, 3, 4, 6, 8, 9, 10, 11, 13};
  for (int j = 1; j <= kComponents; ++j)
    for (int s : kKnown) c[s][j] = x[s][j] * F[s];

  // 7-9. Stripper: split of the feed (stream 4 plus separator liquid) into
  // overhead (5) and bottoms (12).
  compute_stripper_split(pb);
  F[5] = 0.0;
  F[12] = 0.0;
  for (int j = 1; j <= kComponents; ++j) {
    const double feed = c[4][j] + c[11][j];
    c[5][j] = pb.stripper_split[j] * feed;
    c[12][j] = feed - c[5][j];
    F[5] = F[5] + c[5][j];
    F[12] = F[12] + c[12][j];
  }
  for (int j = 1; j <= kComponents; ++j) {
    x[5][j] = c[5][j] / F[5];
    x[12][j] = c[12][j] / F[12];
  }

  // 10. Overhead leaves as vapour, bottoms as liquid, both at the stripper
  // temperature.
  StreamVector& temp = pb.stream_temp;
  temp[5] = pb.stripper_temp;
  temp[12] = pb.stripper_temp;
  const ComponentTable& ct = store.component_table;
  mixture_enthalpy(ct, x[5], temp[5], H[5], kVapour);
  mixture_enthalpy(ct, x[12], temp[12], H[12], kLiquid);

  // 11. Stream 7 is the reactor's view of stream 6 (molecular weight not
  // copied).
  F[7] = F[6];
  H[7] = H[6];
  temp[7] = temp[6];
  x[7] = x[6];
  c[7] = c[6];
}

}  // namespace plant
