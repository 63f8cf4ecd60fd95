// The eight operating limits, with their thresholds from the plant's names
// table. Strict comparisons: a value at its limit is within limits, and a
// NaN crosses nothing. All eight are tested every time.
#include "model/evaluation.h"
#include "model/units.h"
#include "plantsim/names.h"

namespace plant {

double limit_quantity(const DataStore& store, int k) {
  const ProcessBlock& pb = store.process_block;
  const double reactor_m3 = pb.reactor_liquid_volume / kCubicFeetPerM3;
  const double separator_m3 = pb.separator_liquid_volume / kCubicFeetPerM3;
  const double stripper_m3 = pb.stripper_liquid_volume / kCubicFeetPerM3;
  // The quantity each limit reads, in the table's order and units.
  const double quantity[plantsim::kLimitCount] = {
      store.meas[7],  // reactor pressure, kPa gauge
      reactor_m3,   reactor_m3,
      store.meas[9],  // reactor temperature, deg C
      separator_m3, separator_m3, stripper_m3, stripper_m3};
  return quantity[k - 1];
}

uint32_t test_shutdown_limits(const DataStore& store) {
  uint32_t crossed = 0;
  for (int k = 0; k < plantsim::kLimitCount; ++k) {
    const plantsim::LimitName& limit = plantsim::kLimitNames[k];
    const double q = limit_quantity(store, k + 1);
    const bool out = limit.high ? q > limit.threshold : q < limit.threshold;
    crossed |= uint32_t(out) << k;
  }
  return crossed;
}

}  // namespace plant
