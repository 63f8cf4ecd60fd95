// The program that bench/stage_profile.py runs under callgrind: plants of
// the base case stepped for one simulated hour, alone or in a PlantBatch.
//
//   stage_profile alone PLANTS        each plant 3600 steps of Plant::step(1)
//   stage_profile portable|wide PLANTS  3600 batch steps of PLANTS plants
//
// Built from the library's public headers only, so that the same file
// builds in a tree from before the batch (the "alone" mode alone).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plantsim/plant.h"
#if __has_include("plantsim/plant_batch.h")
#include "plantsim/plant_batch.h"
#define STAGE_PROFILE_BATCH 1
#endif

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int plants = argc > 2 ? std::atoi(argv[2]) : 0;
  if ((mode != "alone" && mode != "portable" && mode != "wide") || plants < 1 || plants > 1024) {
    std::fprintf(stderr, "usage: stage_profile alone|portable|wide PLANTS (1..1024)\n");
    return 2;
  }
  constexpr int kSteps = 3600;
  std::vector<plantsim::Plant> p(static_cast<std::size_t>(plants));
  for (int j = 0; j < plants; ++j) p[std::size_t(j)].set_seed(1431655765.0 + 2.0 * j);
  if (mode == "alone") {
    for (auto& plant : p)
      for (int k = 0; k < kSteps; ++k) plant.step(1);
  } else {
#ifdef STAGE_PROFILE_BATCH
    std::vector<plantsim::Plant*> lanes;
    for (auto& plant : p) lanes.push_back(&plant);
    const plantsim::PlantBatch batch(mode == "wide" ? plantsim::BatchCode::wide : plantsim::BatchCode::portable);
    for (int k = 0; k < kSteps; ++k) batch.step(lanes);
#else
    std::fprintf(stderr, "stage_profile: this tree has no PlantBatch\n");
    return 2;
#endif
  }
  std::printf("%.17g\n", p[0].meas(7));
  return 0;
}
