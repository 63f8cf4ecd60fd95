// Console snapshot documents as the page hands them back, any bytes (the
// seed is a real document): restore takes them or refuses them with
// std::invalid_argument and an unchanged session. A snapshot it takes has
// been stepped from once; later steps may still meet a state that runs
// away, which the console reports as an error like any other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  console::Session s;
  s.live.set_fault(6, true, console::kPageSource);
  s.live.step(5);
  const std::string before = console::snapshot_text(s);
  try {
    console::restore_text(s, std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::invalid_argument&) {
    // A refused snapshot must leave the session as it was, to the bit.
    if (console::snapshot_text(s) != before) std::abort();
    return 0;
  }
  s.live.step(1);  // the step restore tried
  try {
    s.live.step(2);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
