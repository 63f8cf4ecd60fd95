// Proves, over every state of the generator, that the batch's draws are the
// plant's: for each whole seed s below 2^32,
//   - the double form of one step (next_seed_double, random_lanes.h) equals
//     the integer step (next_seed, random.h) and the literal definition
//     fmod(s * 9228907, 2^32);
//   - one measurement's noise on the batch's lanes, portable and wide code,
//     started from s (twelve draws), leaves the seed and the value that
//     twelve_draws_less_six, the plant's own noise, gives.
// Built with the benchmarks (target draw_formula_check); takes a few
// minutes on 4 threads. Prints the counts and exits 0 when every state
// agrees, 1 with the first disagreement otherwise.
//
//   build/bench/draw_formula_check [threads]
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "disturbances/random_lanes.h"

namespace {

using namespace plant;
using namespace plant::random_detail;

constexpr std::uint64_t kSeedCount = std::uint64_t(1) << 32;
constexpr int kLanes = kMaxNoiseLanes;

std::atomic<std::uint64_t> first_bad{kSeedCount};

void note_bad(std::uint64_t s) {
  std::uint64_t was = first_bad.load();
  while (s < was && !first_bad.compare_exchange_weak(was, s)) {
  }
}

// The states from..to-1 (to - from a multiple of kLanes).
void check_range(std::uint64_t from, std::uint64_t to) {
  double seed[2][kLanes], value[2][kLanes][1];
  const double sigma[1] = {1.0};
  for (std::uint64_t base = from; base < to; base += kLanes) {
    NoiseLane lanes[2][kLanes];
    for (int code = 0; code < 2; ++code)
      for (int j = 0; j < kLanes; ++j) {
        seed[code][j] = double(base + j);
        value[code][j][0] = 0.0;
        lanes[code][j] = NoiseLane{&seed[code][j], value[code][j], sigma, 1.0};
      }
    add_gauss_noise_lanes(lanes[0], kLanes, 1, 1, LaneCode::portable);
    add_gauss_noise_lanes(lanes[1], kLanes, 1, 1, LaneCode::wide);
    for (int j = 0; j < kLanes; ++j) {
      const std::uint64_t s = base + j;
      const double d = double(s);
      const double step = next_seed_double(d);
      if (step != double(next_seed(s)) || step != next_seed_literal(d)) note_bad(s);
      std::uint64_t alone = s;
      const double noise = twelve_draws_less_six(alone) * 1.0 * 1.0;
      for (int code = 0; code < 2; ++code)
        if (seed[code][j] != double(alone) || value[code][j][0] != 0.0 + noise) note_bad(s);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 4;
  if (threads < 1 || threads > 64) {
    std::fprintf(stderr, "draw_formula_check: thread count %s: give 1 to 64\n", argv[1]);
    return 2;
  }
  std::printf("wide code on this processor: %s\n", wide_lanes_available() ? "yes" : "no (portable twice)");
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  const std::uint64_t share = kSeedCount / std::uint64_t(threads) / kLanes * kLanes;
  for (int t = 0; t < threads; ++t) {
    const std::uint64_t from = share * std::uint64_t(t);
    const std::uint64_t to = t + 1 == threads ? kSeedCount : from + share;
    pool.emplace_back(check_range, from, to);
  }
  for (std::thread& t : pool) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::uint64_t bad = first_bad.load();
  if (bad != kSeedCount) {
    std::printf("DISAGREE at seed %llu (%.1f s)\n", (unsigned long long)bad, seconds);
    return 1;
  }
  std::printf("all %llu seeds agree: one step (double form, integer form, fmod) and one "
              "measurement's noise (portable and wide lanes against the plant's) (%.1f s, %d threads)\n",
              (unsigned long long)kSeedCount, seconds, threads);
  return 0;
}
