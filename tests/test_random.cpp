// The random generator: its stream from the initial seed, the two ranges,
// the Gaussian sum, the degenerate seed 0, seeds off the whole-number path,
// and the integer fast path against the literal fmod definition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "disturbances/random.h"
#include "tests/fixtures.h"

namespace plant {
namespace {

double next_literal(double seed) { return std::fmod(seed * 9228907.0, 4294967296.0); }

TEST(Random, StreamFromTheInitialSeed) {
  DataStore store{};
  store.random_seed = 1431655765.0;
  const double expected[] = {1428579464.0, 266573016.0, 3126355528.0, 1446629400.0,
                             1140697608.0};
  for (double seed : expected) {
    uniform_random(store, 1);
    EXPECT_EQ(store.random_seed, seed);
  }
  // The rounding of the product is part of the stream: the exact integer
  // step would give 1428579463.
  EXPECT_EQ((uint64_t{1431655765} * 9228907u) % (uint64_t{1} << 32), 1428579463u);
}

TEST(Random, RangesOfOneDraw) {
  const struct {
    int32_t range_flag;
    double value;
  } cases[] = {
      {1, 0.3326170761138201},    {12, 0.3326170761138201},  {0, 0.3326170761138201},
      {-1, -0.33476584777235985}, {INT32_MIN, -0.33476584777235985},
  };
  for (const auto& c : cases) {
    DataStore store{};
    store.random_seed = 1431655765.0;
    EXPECT_EQ(uniform_random(store, c.range_flag), c.value) << c.range_flag;
    EXPECT_EQ(store.random_seed, 1428579464.0);
  }
  DataStore store{};
  store.random_seed = 1431655765.0;
  EXPECT_EQ(uniform_random(store, 1), 1428579464.0 * 0x1p-32);
}

TEST(Random, GaussNoiseSumsTwelveDrawsInOrder) {
  for (double sigma : {0.0, 1.0, 0.25, 18.0}) {
    DataStore store{};
    store.random_seed = 1431655765.0;
    test::Replay replay{1431655765.0};
    double sum = 0.0;
    for (int k = 1; k <= 12; ++k) sum += replay.uniform(k);
    const double g = gauss_noise(store, sigma);
    EXPECT_EQ(g, (sum - 6.0) * sigma) << sigma;
    EXPECT_EQ(store.random_seed, replay.seed) << "twelve draws, sigma " << sigma;
  }
  DataStore store{};
  store.random_seed = 1431655765.0;
  EXPECT_EQ(gauss_noise(store, 0.0), 0.0);  // 0 or -0
  EXPECT_NE(store.random_seed, 1431655765.0);
}

TEST(Random, SeedZeroIsAFixedPoint) {
  DataStore store{};
  store.random_seed = 0.0;
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(uniform_random(store, 1), 0.0);
    EXPECT_EQ(uniform_random(store, -1), -1.0);
    EXPECT_EQ(store.random_seed, 0.0);
  }
  EXPECT_EQ(gauss_noise(store, 2.0), -12.0);
}

// Seeds that are not whole numbers below 2^32 (reachable only through an
// edited packed state) take the literal definition.
TEST(Random, SeedsOffTheWholeNumberPathUseFmod) {
  const double seeds[] = {0.5,          1234.75,      4294967295.5, 4294967296.0,
                          5e9,          1e15 + 0.5,   1e300,        -7.0,
                          -1431655765.0, 3.0e-300,     0x1p-1074};
  for (double seed : seeds) {
    DataStore store{};
    store.random_seed = seed;
    uniform_random(store, 1);
    EXPECT_EQ(store.random_seed, std::fmod(seed * 9228907.0, 4294967296.0)) << seed;
    // One step brings a positive seed back into [0, 2^32).
    if (seed > 0) {
      EXPECT_LT(store.random_seed, 4294967296.0) << seed;
    }
  }
  DataStore store{};
  store.random_seed = std::numeric_limits<double>::quiet_NaN();
  uniform_random(store, 1);
  EXPECT_TRUE(std::isnan(store.random_seed));
  store.random_seed = std::numeric_limits<double>::infinity();
  uniform_random(store, 1);
  EXPECT_TRUE(std::isnan(store.random_seed));
}

// Single steps around the seeds from which the rounded product drops one,
// two and three low bits, and at both ends of the range.
TEST(Random, FastPathMatchesFmodAroundRoundingBoundaries) {
  const double kMul = 9228907.0;
  std::vector<uint64_t> centres = {0, 4294967295u};
  for (int bits = 53; bits <= 55; ++bits)
    centres.push_back(uint64_t(std::ceil(std::ldexp(1.0, bits) / kMul)));
  int64_t mismatches = 0;
  for (uint64_t c : centres) {
    const uint64_t lo = c > 200000 ? c - 200000 : 0;
    const uint64_t hi = c + 200000 < 4294967296u ? c + 200000 : 4294967295u;
    for (uint64_t s = lo; s <= hi; ++s) {
      DataStore store{};
      store.random_seed = double(s);
      uniform_random(store, 1);
      if (store.random_seed != next_literal(double(s))) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Long runs of the stream from several seeds, bit for bit against fmod.
TEST(Random, LongRunsMatchFmodBitForBit) {
  const double seeds[] = {1431655765.0, 1.0, 4294967295.0, 976562.0, 2863311530.0,
                          123456789.0};
  const int kDraws = 700000;
  for (double start : seeds) {
    DataStore store{};
    store.random_seed = start;
    double literal = start;
    int first_mismatch = -1;
    for (int k = 0; k < kDraws; ++k) {
      const double u = uniform_random(store, k & 1 ? -1 : 1);
      literal = next_literal(literal);
      const double expected = k & 1 ? 2.0 * literal * 2.3283064365386963e-10 - 1.0
                                    : literal * 2.3283064365386963e-10;
      if (store.random_seed != literal || u != expected) {
        first_mismatch = k;
        break;
      }
    }
    EXPECT_EQ(first_mismatch, -1) << "from seed " << start;
  }
}

}  // namespace
}  // namespace plant
