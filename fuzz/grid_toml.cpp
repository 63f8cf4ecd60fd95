// Grid files: read or refused with an InputError; a grid that is read
// expands into its runs and gives its size estimate without a fault. Base
// scenario files are looked up beside "fuzz/grid.toml", which does not
// exist, so a relative base path names no file.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "plantsim/dataset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const plantsim::Grid g = plantsim::grid_from_toml(text, "/nonexistent/fuzz/grid.toml");
    (void)plantsim::estimated_bytes(g);
    if (g.seeds.size() * g.faults.size() * g.onsets_h.size() < 10000) (void)plantsim::expand_grid(g);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
