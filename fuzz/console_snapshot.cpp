// Console snapshots as the page hands them back, any bit patterns over a
// real snapshot: restore takes them or refuses them with
// std::invalid_argument and an unchanged session. A snapshot it takes has
// been stepped from once; later steps may still meet a state that runs
// away, which the console reports as an error like any other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "session.h"

namespace {

std::vector<double> snap_of(const console::Session& s) {
  std::vector<double> v(size_t(console::snapshot_count(s)));
  console::snapshot(s, v.data());
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  console::Session s;
  s.live.set_fault(6, true, console::kPageSource);
  s.live.step(5);
  const std::vector<double> before = snap_of(s);
  // The input is (element index, value) pairs laid over the real snapshot.
  std::vector<double> snap = before;
  for (size_t at = 0; at + 12 <= size; at += 12) {
    std::uint32_t i;
    std::memcpy(&i, data + at, 4);
    std::memcpy(&snap[i % snap.size()], data + at + 4, 8);
  }
  try {
    console::restore(s, snap.data(), long(snap.size()));
  } catch (const std::invalid_argument&) {
    const std::vector<double> after = snap_of(s);
    // A refused snapshot must leave the session as it was, to the bit.
    if (after.size() != before.size() ||
        std::memcmp(after.data(), before.data(), after.size() * sizeof(double)) != 0)
      std::abort();
    return 0;
  }
  s.live.step(1);  // the step restore tried
  try {
    s.live.step(2);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
