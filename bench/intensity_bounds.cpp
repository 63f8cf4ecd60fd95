// Finds the largest intensity of each disturbance flag at which the model's
// readings stay finite, and prints the table kMaxIntensity of
// include/plantsim/names.h (docs/options.md says how it was made).
//
// Rule: for each flag, intensities 1e0, 1e1, ... 1e7 in turn, each in six
// probe runs of 48 h with the flag on from the start (closed loop and open
// loop, each at the base seed and seeds 1 and 2), each run to its end or to
// its trip. The first power of ten at which some probe run leaves a reading
// non-finite fails; the bound is the power of ten two below it, so that ten
// times the bound still ran finite (one decade of margin). No bound is
// above 1e6, a million times the full size: no experiment needs more, and
// the margin left helps runs with several flags at their bounds at once. A
// flag with a physical limit (6 and 7: the whole feed flow) keeps it.
//
// The probe sets the intensity in the model's data store directly, past the
// check that the table feeds, so that it can go beyond the bounds.
//
//   build/intensity_bounds [threads]     # a few minutes on four threads
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/plant_access.h"
#include "plantsim/control.h"
#include "plantsim/plant_options.h"
#include "plantsim/session.h"

namespace {

constexpr long kProbeSteps = 48 * 3600;  // 48 h of one-second steps
constexpr int kMaxExponent = 7;  // the cap 1e6 and its decade of margin

// One probe run: true when every reading stayed finite to its end or trip.
bool stays_finite(int flag, double intensity, bool closed_loop, std::uint32_t seed) {
  plantsim::Plant p;
  p.start();
  if (seed) p.set_seed(double(seed));
  plantsim::entry_point(p).store.options.intensity[flag] = intensity;  // past the bound, on purpose
  p.set_disturbance(flag, true);
  std::optional<plantsim::Controller> c;
  if (closed_loop) {
    c.emplace();
    c->start(p);
  }
  try {
    const plantsim::StepReport r = plantsim::advance(p, c ? &*c : nullptr, kProbeSteps);
    return !r.failed;
  } catch (const std::exception&) {  // the controller refused a reading: as bad
    return false;
  }
}

bool all_finite(int flag, double intensity) {
  for (bool closed : {true, false})
    for (std::uint32_t seed : {0u, 1u, 2u})
      if (!stays_finite(flag, intensity, closed, seed)) return false;
  return true;
}

struct Found {
  int first_failing = -1;  // exponent of the first power of ten that failed; -1 none up to 1e308
  double bound = 0;
};

Found find_bound(int flag) {
  Found f;
  for (int e = 0; e <= kMaxExponent; ++e)
    if (!all_finite(flag, std::strtod(("1e" + std::to_string(e)).c_str(), nullptr))) {
      f.first_failing = e;
      break;
    }
  const int top = (f.first_failing < 0 ? kMaxExponent + 1 : f.first_failing) - 2;  // 1e6 at most
  f.bound = std::strtod(("1e" + std::to_string(std::max(top, 0))).c_str(), nullptr);
  if (f.first_failing >= 0 && f.first_failing < 2) f.bound = 0;  // no margin at all: say so below
  if (flag == 6) f.bound = std::min(f.bound, 1.0);  // the whole feed 3 flow
  if (flag == 7) f.bound = std::min(f.bound, 5.0);  // 5 x 20 %: the whole feed 4 flow
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  std::vector<Found> found(plantsim::kFlagCount + 1);
  std::atomic<int> next{1};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int k; (k = next++) <= plantsim::kFlagCount;) {
        found[size_t(k)] = find_bound(k);
        std::fprintf(stderr, "flag %d done\n", k);
      }
    });
  for (std::thread& t : pool) t.join();

  std::printf("// flag: first power of ten with a non-finite reading -> bound\n");
  for (int k = 1; k <= plantsim::kFlagCount; ++k) {
    const Found& f = found[size_t(k)];
    std::printf("//  %2d %-32s %-8s -> %g%s\n", k, plantsim::disturbance(k).key,
                f.first_failing < 0 ? "none<=1e7" : ("1e" + std::to_string(f.first_failing)).c_str(), f.bound,
                f.bound == 0 ? "  (fails within a decade of 1: look at it)" : "");
  }
  std::printf("inline constexpr double kMaxIntensity[kFlagCount] = {\n");
  for (int k = 1; k <= plantsim::kFlagCount; ++k)
    std::printf("  %g,%s", found[size_t(k)].bound, k % 5 == 0 ? "\n" : "");
  std::printf("};\n");
  return 0;
}
