// Mass and energy balances of the four vessels and the two coolant balances:
// deriv[1..38], per hour.
#include "model/evaluation.h"

namespace plant {

void compute_balances(const DataStore& store, StateVector& deriv) {
  const ProcessBlock& pb = store.process_block;
  const StreamCompTable& c = pb.stream_comp_flow;

  for (int j = 1; j <= kComponents; ++j) {
    deriv[j] = (c[7][j] - c[8][j]) + pb.reactor_production[j];
    deriv[9 + j] = ((c[8][j] - c[9][j]) - c[10][j]) - c[11][j];
    deriv[18 + j] = c[12][j] - c[13][j];
    deriv[27 + j] = ((((c[1][j] + c[2][j]) + c[3][j]) + c[5][j]) + c[9][j]) - c[6][j];
  }

  // Enthalpy flow of stream s; stream 9 carries the compressor work.
  auto E = [&pb](int s) { return pb.stream_flow[s] * pb.stream_enthalpy[s]; };
  deriv[9] = ((E(7) - E(8)) + pb.reaction_heat) + pb.reactor_heat_duty;
  deriv[18] = (((E(8) - E(9)) - E(10)) - E(11)) + pb.separator_heat_duty;
  deriv[27] = (((E(4) + E(11)) - E(5)) - E(13)) + pb.stripper_heat_duty;
  deriv[36] = ((((E(1) + E(2)) + E(3)) + E(5)) + E(9)) - E(6);

  // Coolant outlet temperatures: inflow at the inlet temperature, minus the
  // heat given to the vessel (MMBTU/h to BTU/h, per deg F to per deg C).
  constexpr double kCoolantHeat = double(500.53f);
  constexpr double kDegF = double(1.8f);
  deriv[37] = ((pb.reactor_coolant_flow * kCoolantHeat) *
                   (pb.reactor_coolant_inlet_temp - pb.reactor_coolant_temp) -
               pb.reactor_heat_duty * 1000000.0 / kDegF) /
              pb.reactor_coolant_capacity;
  deriv[38] = ((pb.separator_coolant_flow * kCoolantHeat) *
                   (pb.separator_coolant_inlet_temp - pb.separator_coolant_temp) -
               pb.separator_heat_duty * 1000000.0 / kDegF) /
              pb.separator_coolant_capacity;
}

}  // namespace plant
