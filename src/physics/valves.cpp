// Valve dynamics: stiction decides whether a valve accepts its command, the
// accepted command is clamped to 0..100 percent, and the position follows it
// with a first-order lag: deriv[39..50].
#include <cmath>

#include "disturbances/flag_effects.h"
#include "model/evaluation.h"

namespace plant {

void update_valves(DataStore& store, const Evaluation& ev, StateVector& deriv) {
  ProcessBlock& pb = store.process_block;
  OneBased<int32_t, kValves>& stick = store.valve_stick_flags;

  // Sticky valves follow their disturbance flags in this same evaluation;
  // the flag's intensity scales the band (1 x band is exact).
  OneBased<double, kValves> band_size;
  for (int i = 1; i <= kValves; ++i) band_size[i] = 1.0;
  for (int j = 0; j < kStickyValves.count; ++j) {
    stick[kStickyValves.valve[j]] = store.dist_flags[kStickyValves.flag[j]];
    band_size[kStickyValves.valve[j]] = store.options.intensity[kStickyValves.flag[j]];
  }

  for (int i = 1; i <= kValves; ++i) {
    double& target = pb.valve_target[i];
    if (ev.time == 0.0) {
      target = store.mv[i];
    } else {
      // A sticky valve moves only for a command more than its band away, and
      // then to the whole command. A NaN difference is accepted.
      const double d = std::fabs(target - store.mv[i]);
      const double band = double(stick[i]) * band_size[i] * pb.valve_stick_band[i];
      if (!(band >= d)) target = store.mv[i];
    }
    if (!(target >= 0.0)) target = 0.0;
    if (!(target <= 100.0)) target = 100.0;
    deriv[38 + i] = (target - ev.valve_pos[i]) / pb.valve_time_const[i];
  }
}

}  // namespace plant
