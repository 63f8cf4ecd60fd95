// Scenario files: any text is read or refused with an InputError (a kind of
// std::invalid_argument); anything else escaping, or a crash, is a fault.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "plantsim/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const plantsim::Scenario s = plantsim::scenario_from_toml(text, "fuzz.toml");
    plantsim::Scenario checked = s;
    if (checked.hours == 0) checked.hours = 1;
    plantsim::check_scenario(checked);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
