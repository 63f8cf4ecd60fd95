// The generators of several plants advanced side by side: the measurement
// noise of a batch of plants, the draws of one plant's chain interleaved
// with those of the others so that the processor overlaps them.
//
// A lane draws with the double form of the generator step,
//   p = seed * 9228907 (rounded to double, as the definition rounds it),
//   seed = p - trunc(p * 2^-32) * 2^32,
// where every operation after the product is exact (p * 2^-32 is below
// 2^24, the truncation is the floor of a positive number, the remainder is
// a whole number below 2^32 that the subtraction gives exactly). It equals
// next_seed of random.h on every whole seed below 2^32: tools/numerics/
// draw_formula_check runs all 2^32 of them (bench/README.md). Lanes take
// whole seeds only; any other seed keeps the scalar path of random.h.
#pragma once

#include <cstdint>

#include "disturbances/random.h"
#include "model/lane_code.h"

namespace plant {

// The most lanes one call advances together.
constexpr int kMaxNoiseLanes = 32;

// Whether this processor runs the wide code of the lanes (x86: AVX, or SSE2).
bool wide_lanes_available();

// The generator step in double arithmetic (see above), on a whole seed.
inline double next_seed_double(double seed) {
  using namespace random_detail;
  const double p = seed * kMultiplier;
  const double floor_quotient = double(int32_t(p * kScale));
  return p - floor_quotient * kModulus;
}

// What one lane's noise reads and writes: values[k - 1] +=
// (12 draws - 6) * sigma[k - 1] * scale for k = first..last, with the
// generator state *seed (a whole number below 2^32), exactly as
// add_scaled_gauss_noise does for a nonzero scale.
struct NoiseLane {
  double* seed;         // generator state, advanced in place
  double* values;       // element k at values[k - 1]
  const double* sigma;  // standard deviation of element k at sigma[k - 1]
  double scale;         // noise scale, not 0
};

// Runs the noise of count (1..kMaxNoiseLanes) lanes over elements
// first..last, every lane's draws in its own order.
void add_gauss_noise_lanes(const NoiseLane* lanes, int count, int first, int last, LaneCode code);

namespace lanes_detail {
// The wide code (random_lanes_x86.cpp); only called where available.
void add_gauss_noise_wide(const NoiseLane* lanes, int count, int first, int last);
}  // namespace lanes_detail

}  // namespace plant
