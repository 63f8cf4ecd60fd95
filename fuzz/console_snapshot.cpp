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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  console::Session s;
  console::run(s, 5);
  std::vector<double> snap(console::kSnapshotCount);
  console::snapshot(s, snap.data());
  // The input is (element index, value) pairs laid over the real snapshot.
  for (size_t at = 0; at + 12 <= size; at += 12) {
    std::uint32_t i;
    std::memcpy(&i, data + at, 4);
    std::memcpy(&snap[i % snap.size()], data + at + 4, 8);
  }
  std::vector<double> before(console::kSnapshotCount);
  console::snapshot(s, before.data());
  try {
    console::restore(s, snap.data(), long(snap.size()));
  } catch (const std::invalid_argument&) {
    std::vector<double> after(console::kSnapshotCount);
    console::snapshot(s, after.data());
    if (std::memcmp(before.data(), after.data(), before.size() * sizeof(double)) != 0) std::abort();
    return 0;
  }
  console::run(s, 1);  // the step restore tried
  try {
    console::run(s, 2);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
