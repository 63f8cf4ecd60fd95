// The packed state (869 doubles) as a host hands it in, any bit patterns:
// set_packed takes it, and a few steps from it must not fault (a NaN or a
// trip is a result, undefined behaviour is not).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "plantsim/plant.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  plantsim::Plant p;
  double packed[plantsim::kPackedCount];
  std::memcpy(packed, p.packed().data(), sizeof packed);
  // The input overwrites the base case's packed state from its start.
  std::memcpy(packed, data, size < sizeof packed ? size : sizeof packed);
  try {
    p.set_packed(packed, plantsim::kPackedCount);
    p.step(3);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
