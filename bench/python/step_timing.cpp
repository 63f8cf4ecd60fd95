// The C++ side of the Python benchmarks: the same work that
// bench/python/python_bench.py times from Python, timed here in C++.
//
//   python_step_timing hour ROUNDS    best seconds of one Plant::step(3600)
//   python_step_timing single ROUNDS  best seconds per call of 3600 Plant::step(1) calls
//
// Each round starts from the same plant state, so every round times the
// same simulated hour, one call or 3600 calls.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plantsim/plant.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "hour") != 0 && std::strcmp(argv[1], "single") != 0)) {
    std::fprintf(stderr, "usage: %s hour ROUNDS | single ROUNDS\n", argv[0]);
    return 2;
  }
  const long rounds = std::atol(argv[2]);
  const bool single = std::strcmp(argv[1], "single") == 0;
  plantsim::Plant base;
  base.set_disturbance(8, true);  // the same noisy, disturbed hour as the Python side
  double best = 1e300;
  for (long r = 0; r < rounds; ++r) {
    plantsim::Plant p(base);
    const auto t0 = std::chrono::steady_clock::now();
    if (single) {
      for (int k = 0; k < 3600; ++k) p.step(1);
    } else {
      p.step(3600);
    }
    best = std::min(best, seconds_since(t0) / (single ? 3600.0 : 1.0));
  }
  std::printf("%.9g\n", best);
  return 0;
}
