// The plant's one random generator. Its whole state is random_seed, a whole
// number below 2^32 kept in the data store, so a run is reproducible from
// its packed state.
//
// One draw: seed = fmod(seed * 9228907, 2^32), where the product is rounded
// to double before the remainder (this rounding is part of the stream: from
// 1431655765 the first draw is 1428579464, not the integer 1428579463).
//
// The fast path below computes exactly that in integer arithmetic: the
// product of a seed below 2^32 and 9228907 is below 2^56, so the double
// rounding only drops its lowest 0..3 bits (round to nearest, ties to even),
// and how many bits depends only on how large the seed is. The remainder by
// 2^32 is then the low 32 bits. A seed that is not such a whole number (only
// reachable by editing the packed state) takes the literal fmod path.
#pragma once

#include <cmath>
#include <cstdint>

#include "model/data_store.h"

namespace plant {

namespace random_detail {

constexpr double kMultiplier = 9228907.0;
constexpr double kModulus = 4294967296.0;       // 2^32
constexpr double kScale = 2.3283064365386963e-10;  // 2^-32
constexpr uint64_t kMul = 9228907u;
// Smallest seeds whose product reaches 2^53, 2^54 and 2^55: from there the
// rounded product drops 1, 2 and 3 low bits.
constexpr uint64_t kRound1 = ((uint64_t{1} << 53) + kMul - 1) / kMul;
constexpr uint64_t kRound2 = ((uint64_t{1} << 54) + kMul - 1) / kMul;
constexpr uint64_t kRound3 = ((uint64_t{1} << 55) + kMul - 1) / kMul;

// One step of the generator on a whole seed below 2^32. Only the low 32 bits
// of the product are kept, and rounding the product to 53 significant bits
// changes them only through its lowest 0..3 bits: add half of the dropped
// part (less one, plus the lowest kept bit, so that ties go to even) and
// clear the dropped bits. The comparisons that give the number of dropped
// bits run beside the multiply.
inline uint64_t next_seed(uint64_t seed) {
  const uint32_t low = uint32_t(seed) * uint32_t(kMul);  // product mod 2^32
  const uint32_t drop1 = seed >= kRound1, drop2 = seed >= kRound2, drop3 = seed >= kRound3;
  const uint32_t dropped = drop1 + drop2 + drop3;
  const uint32_t keep = ~(drop1 | (drop2 << 1) | (drop3 << 2));  // ~(2^dropped - 1)
  const uint32_t half = drop2 | (drop3 << 1);                    // (2^dropped - 1) >> 1
  const uint32_t rounding = low + half;  // ready before the lowest kept bit
  const uint32_t odd = (low >> dropped) & drop1;                 // lowest kept bit
  return (rounding + odd) & keep;
}

// The literal definition, for seeds the fast path does not cover.
inline double next_seed_literal(double seed) {
  return std::fmod(seed * kMultiplier, kModulus);
}

inline bool is_whole_seed(double seed) {
  return seed >= 0.0 && seed < kModulus && double(uint64_t(seed)) == seed;
}

// Twelve draws from the whole seed s (advanced in place), summed in order,
// less 6. Each draw is a multiple of 2^-32 below 1, so every partial sum is
// exact in double: the integer sum of the seeds, scaled once, has the same
// bits.
inline double twelve_draws_less_six(uint64_t& s) {
  uint64_t sum = 0;
  for (int draw = 1; draw <= 12; ++draw) {
    s = next_seed(s);
    sum += s;
  }
  return double(sum) * kScale - 6.0;
}

}  // namespace random_detail

// Advances the generator whose state is `seed` once; [0, 1) for
// range_flag >= 0, [-1, 1) below 0.
inline double uniform_random(double& seed, int32_t range_flag) {
  using namespace random_detail;
  seed = is_whole_seed(seed) ? double(next_seed(uint64_t(seed))) : next_seed_literal(seed);
  if (range_flag >= 0) return seed * kScale;
  return 2.0 * seed * kScale - 1.0;
}

// The same on the plant's own generator (random_seed, packed element 849).
inline double uniform_random(DataStore& store, int32_t range_flag) {
  return uniform_random(store.random_seed, range_flag);
}

// Twelve draws summed in order, less 6, times sigma: approximately normal
// with standard deviation sigma. On a whole seed the draws run in a
// register (twelve_draws_less_six); any other seed takes the literal path.
inline double gauss_noise(double& seed, double sigma) {
  using namespace random_detail;
  if (is_whole_seed(seed)) {
    uint64_t s = uint64_t(seed);
    const double centred = twelve_draws_less_six(s);
    seed = double(s);
    return centred * sigma;
  }
  double sum = 0.0;
  for (int32_t k = 1; k <= 12; ++k) sum += uniform_random(seed, k);
  return (sum - 6.0) * sigma;
}

inline double gauss_noise(DataStore& store, double sigma) {
  return gauss_noise(store.random_seed, sigma);
}

// Advances the generator by the twelve draws of one gauss_noise, for noise
// that is scaled to nothing but must keep the stream where it would be.
inline void skip_gauss_noise(double& seed) {
  using namespace random_detail;
  if (is_whole_seed(seed)) {
    uint64_t s = uint64_t(seed);
    twelve_draws_less_six(s);
    seed = double(s);
    return;
  }
  for (int32_t k = 1; k <= 12; ++k) uniform_random(seed, k);
}

// value plus one draw times sigma times `scale` (a noise scale of the
// plant's options). Scale 1 is gauss_noise exactly, as times 1 is exact; a
// scale of 0 adds nothing and only advances the generator, so that the
// value keeps its bits (even a -0).
inline double add_scaled_noise(double& seed, double value, double sigma, double scale) {
  if (scale == 0.0) {
    skip_gauss_noise(seed);
    return value;
  }
  return value + gauss_noise(seed, sigma) * scale;
}

// values[k] = add_scaled_noise(values[k], sigma[k]) for k = first..last,
// with the seed held as an integer for the whole run of draws.
template <int N>
inline void add_scaled_gauss_noise(double& seed, OneBased<double, N>& values,
                                   const OneBased<double, N>& sigma, double scale, int first,
                                   int last) {
  using namespace random_detail;
  if (!is_whole_seed(seed)) {
    for (int k = first; k <= last; ++k) values[k] = add_scaled_noise(seed, values[k], sigma[k], scale);
    return;
  }
  uint64_t s = uint64_t(seed);
  if (scale == 0.0) {
    for (int k = first; k <= last; ++k) twelve_draws_less_six(s);
  } else {
    for (int k = first; k <= last; ++k)
      values[k] = values[k] + twelve_draws_less_six(s) * sigma[k] * scale;
  }
  seed = double(s);
}

// The generator the noise draws from: the plant's own in single-stream
// mode (the exact model), the second one in split mode.
inline double& noise_generator(DataStore& store) {
  return store.options.streams == plantsim::RandomStreams::split ? store.noise_seed
                                                                 : store.random_seed;
}

}  // namespace plant
