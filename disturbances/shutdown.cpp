// The eight operating limits. Strict comparisons: a value at its limit is
// within limits.
#include "model/evaluation.h"

namespace plant {

int32_t test_shutdown_limits(const DataStore& store) {
  const ProcessBlock& pb = store.process_block;
  constexpr double kCubicFeet = double(35.3145f);  // ft3 per m3
  const double reactor_m3 = pb.reactor_liquid_volume / kCubicFeet;
  const double separator_m3 = pb.separator_liquid_volume / kCubicFeet;
  const double stripper_m3 = pb.stripper_liquid_volume / kCubicFeet;
  // All eight tested without branches; each comparison is 0 or 1.
  return int32_t(store.meas[7] > 3000.0) |  // reactor pressure, kPa gauge
         int32_t(reactor_m3 > 24.0) | int32_t(reactor_m3 < 2.0) |
         int32_t(store.meas[9] > 175.0) |   // reactor temperature, deg C
         int32_t(separator_m3 > 12.0) | int32_t(separator_m3 < 1.0) |
         int32_t(stripper_m3 > 8.0) | int32_t(stripper_m3 < 1.0);
}

}  // namespace plant
