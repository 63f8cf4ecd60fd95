// Heat flows into the reactor (from its coolant), into the separator (its
// coolant against the reactor effluent) and into the stripper (heating
// valve). Positive into the process vessel. A NaN takes the guarded branch.
#include "model/evaluation.h"

namespace plant {

void compute_heat_transfer(DataStore& store, const Evaluation& ev) {
  ProcessBlock& pb = store.process_block;

  // Wetted share of the reactor cooling surface, 0 below 78 ft3 of liquid
  // and 1 above 390 ft3.
  const double v = pb.reactor_liquid_volume / double(7.8f);
  double wetted;
  if (v > 50.0) {
    wetted = 1.0;
  } else if (!(v >= 10.0)) {
    wetted = 0.0;
  } else {
    wetted = pb.reactor_liquid_volume * double(0.025f) / double(7.8f) - 0.25;
  }

  // Agitation improves transfer: 0.5 at valve 12 closed, 1 at half, 1.25 open.
  const double a = pb.agitator_factor;
  pb.reactor_ua = (a * 2.75 + (-(a * a * 0.5)) - 2.5) * wetted * 0.85549;
  pb.reactor_heat_duty = (1.0 - ev.report.walks[10] * 0.35) *
                         ((pb.reactor_coolant_temp - pb.reactor_temp) * pb.reactor_ua);

  // Separator coolant coefficient grows with the fourth power of the
  // effluent flow.
  const double q = pb.stream_flow[8] / double(3528.73f);
  const double s = q * q;
  const double U = (1.0 - 1.0 / (s * s + 1.0)) * double(0.404655f);
  pb.separator_heat_duty = (1.0 - ev.report.walks[11] * 0.25) *
                           ((pb.separator_coolant_temp - pb.stream_temp[8]) * U);

  pb.stripper_heat_duty = 0.0;
  if (!(pb.stripper_temp >= 100.0))
    pb.stripper_heat_duty = (100.0 - pb.stripper_temp) * ev.heating_flow;
}

}  // namespace plant
