// The wide code of the lanes' noise: the generator step of random_lanes.h
// on 4 lanes (AVX) or 2 lanes (SSE2) per instruction. Each instruction is
// the plain code's operation in every lane (multiply, multiply by 2^-32,
// truncation to a 32-bit integer and back, multiply by 2^32, subtract,
// add), so the bits are the portable code's. Chosen at run time; other
// processors build the stubs at the end.
#include "disturbances/random_lanes.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>

namespace plant {
namespace {

using namespace random_detail;

// The lanes in vectors of W lanes each: the vector type V and its
// operations, one struct an instruction set (prefix _mm256 or _mm of its
// intrinsics), each operation compiled for that set.
#define PLANT_LANE_OPS(Name, Vector, width, isa, mm)                                        \
  struct Name {                                                                           \
    using V = Vector;                                                                     \
    static constexpr int W = width;                                                       \
    __attribute__((target(isa))) static V load(const double* p) { return mm##_load_pd(p); } \
    __attribute__((target(isa))) static void store(double* p, V v) { mm##_store_pd(p, v); } \
    __attribute__((target(isa))) static V set(double x) { return mm##_set1_pd(x); }       \
    __attribute__((target(isa))) static V zero() { return mm##_setzero_pd(); }            \
    __attribute__((target(isa))) static V mul(V a, V b) { return mm##_mul_pd(a, b); }     \
    __attribute__((target(isa))) static V add(V a, V b) { return mm##_add_pd(a, b); }     \
    __attribute__((target(isa))) static V sub(V a, V b) { return mm##_sub_pd(a, b); }     \
    __attribute__((target(isa))) static V trunc32(V a) {                                  \
      return mm##_cvtepi32_pd(mm##_cvttpd_epi32(a));                                      \
    }                                                                                     \
  };
PLANT_LANE_OPS(Avx, __m256d, 4, "avx", _mm256)
PLANT_LANE_OPS(Sse2, __m128d, 2, "sse2", _mm)
#undef PLANT_LANE_OPS

// The noise of G * Ops::W lanes (the last ones may be padding, seed 0),
// as a kernel compiled for the instruction set isa: a template of its own
// for each set, so that no instruction of one reaches the code of the other.
#define PLANT_NOISE_KERNEL(name, isa, Ops)                                                  \
  template <int G>                                                                         \
  __attribute__((target(isa))) void name(const NoiseLane* lanes, int count, int first,     \
                                         int last) {                                       \
    using V = Ops::V;                                                                      \
    constexpr int W = Ops::W;                                                              \
    alignas(32) double seed[G * W] = {}, sum[G * W];                                       \
    for (int j = 0; j < count; ++j) seed[j] = *lanes[j].seed;                              \
    V s[G];                                                                                \
    for (int g = 0; g < G; ++g) s[g] = Ops::load(seed + g * W);                            \
    const V multiplier = Ops::set(kMultiplier), to_quotient = Ops::set(kScale),            \
            modulus = Ops::set(kModulus);                                                  \
    for (int k = first; k <= last; ++k) {                                                  \
      V acc[G];                                                                            \
      for (int g = 0; g < G; ++g) acc[g] = Ops::zero();                                    \
      for (int draw = 1; draw <= 12; ++draw)                                               \
        for (int g = 0; g < G; ++g) {                                                      \
          const V p = Ops::mul(s[g], multiplier);                                          \
          const V floor_quotient = Ops::trunc32(Ops::mul(p, to_quotient));                 \
          s[g] = Ops::sub(p, Ops::mul(floor_quotient, modulus));                           \
          acc[g] = Ops::add(acc[g], s[g]);                                                 \
        }                                                                                  \
      for (int g = 0; g < G; ++g) Ops::store(sum + g * W, acc[g]);                         \
      for (int j = 0; j < count; ++j) {                                                    \
        const NoiseLane& lane = lanes[j];                                                  \
        const double centred = sum[j] * kScale - 6.0;                                      \
        lane.values[k - 1] = lane.values[k - 1] + centred * lane.sigma[k - 1] * lane.scale; \
      }                                                                                    \
    }                                                                                      \
    for (int g = 0; g < G; ++g) Ops::store(seed + g * W, s[g]);                            \
    for (int j = 0; j < count; ++j) *lanes[j].seed = seed[j];                              \
  }

PLANT_NOISE_KERNEL(noise_avx, "avx", Avx)
PLANT_NOISE_KERNEL(noise_sse2, "sse2", Sse2)
#undef PLANT_NOISE_KERNEL

// The kernel of `groups` vectors (1..G), each count its own instance.
template <int G>
void avx_groups(int groups, const NoiseLane* lanes, int count, int first, int last) {
  if (groups == G) return noise_avx<G>(lanes, count, first, last);
  if constexpr (G > 1) avx_groups<G - 1>(groups, lanes, count, first, last);
}
template <int G>
void sse2_groups(int groups, const NoiseLane* lanes, int count, int first, int last) {
  if (groups == G) return noise_sse2<G>(lanes, count, first, last);
  if constexpr (G > 1) sse2_groups<G - 1>(groups, lanes, count, first, last);
}

bool has_avx() { return __builtin_cpu_supports("avx"); }

}  // namespace

bool wide_lanes_available() { return __builtin_cpu_supports("sse2"); }

namespace lanes_detail {

void add_gauss_noise_wide(const NoiseLane* lanes, int count, int first, int last) {
  if (has_avx())
    avx_groups<kMaxNoiseLanes / 4>((count + 3) / 4, lanes, count, first, last);
  else
    sse2_groups<kMaxNoiseLanes / 2>((count + 1) / 2, lanes, count, first, last);
}

}  // namespace lanes_detail
}  // namespace plant

#else  // no wide code on this processor or compiler

namespace plant {
bool wide_lanes_available() { return false; }
namespace lanes_detail {
void add_gauss_noise_wide(const NoiseLane*, int, int, int) {}  // never called
}  // namespace lanes_detail
}  // namespace plant

#endif
