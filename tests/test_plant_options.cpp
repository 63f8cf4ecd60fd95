// The plant's experimental options: full size is the exact model and size 0
// the flag off, bit for bit; sizes in between scale what they say; two
// random streams keep the walks and the noise apart; noise scale 0 leaves
// the clean readings; bad values are refused by name and harm nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "plantsim/control.h"
#include "plantsim/plant.h"
#include "plantsim/plant_options.h"
#include "tests/fixtures.h"

namespace plantsim {
namespace {

using plant::test::same_bits;

// Bitwise equality of two runs of plain-data rows.
template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (!plant::test::same_bits(a[k], b[k])) return false;
  return true;
}

// 64-bit FNV-1a over the bytes of a run: enough to tell two runs apart.
struct Digest {
  std::uint64_t h = 1469598103934665603ull;
  template <class T>
  void add(const T& x) {
    const auto* b = reinterpret_cast<const unsigned char*>(&x);
    for (std::size_t i = 0; i < sizeof x; ++i) {
      h ^= b[i];
      h *= 1099511628211ull;
    }
  }
};

constexpr long kTwoHours = 7200;

// Two hours closed loop with one flag on from the start (0: none): the
// states, measurements, walk values and the generator after every step.
std::uint64_t closed_loop_digest(int flag, const PlantOptions& options) {
  Plant p;
  p.set_options(options);
  if (flag != 0) p.set_disturbance(flag, true);
  Controller c;
  c.start(p);
  Digest d;
  for (long k = 0; k < kTwoHours; ++k) {
    p.step(1);
    c.update(p);
    d.add(p.state());
    d.add(p.meas());
    d.add(p.report().walks);
    d.add(p.seed());
  }
  return d.h;
}

// The same runs made before the options existed: [k] with flag k on, [0]
// with none. Stiction shows only closed loop, where the commands move.
constexpr std::uint64_t kExactModelDigests[kFlagCount + 1] = {
    0x40582b6e0f6dfa3dull, 0xf597411e591ed30full, 0x652e8fe510db11e7ull, 0xfd2693e746ab6b6dull,
    0x1cde893da031a6bcull, 0x945cccb5162745bdull, 0x5203dc704518c926ull, 0xf7e1e708a6ce73ceull,
    0x3d6ddaf942afea69ull, 0xa12c2ac8a9af8264ull, 0x24fb4c1d8c55e22aull, 0x631b4a5c957011fbull,
    0x842d489d17cdd5a5ull, 0x0fdb6200ea7b206aull, 0xa1b4d24b8d6f25bdull, 0x610e22978bcd66fcull,
    0x8aa7977f3c4bd8ceull, 0x6e8de7e186991374ull, 0xa1ce78b6d974d46aull, 0x7bcf362786ad7b20ull,
    0x53f34acec1211805ull,
};

// Full size on the flag that is on, and odd sizes on the nineteen that are
// off (which must not matter), gives the exact model's run; size 0 gives
// the run without the flag, for every flag.
TEST(PlantOptions, FullSizeIsTheExactModelAndZeroIsTheFlagOff) {
  for (int k = 1; k <= kFlagCount; ++k) {
    PlantOptions full;
    for (int j = 1; j <= kFlagCount; ++j) full.intensity[j] = j == k ? 1.0 : 0.375;
    EXPECT_EQ(closed_loop_digest(k, full), kExactModelDigests[k]) << "flag " << k << " at 1";
    PlantOptions none;
    none.intensity[k] = 0.0;
    EXPECT_EQ(closed_loop_digest(k, none), kExactModelDigests[0]) << "flag " << k << " at 0";
  }
}

// What the disturbed input of a step or loss reads after one step.
struct StepInput {
  int flag;
  const char* what;
  double (*read)(const plant::ProcessBlock&);
};
const StepInput kStepInputs[] = {
    {1, "feed 4 component 1", [](const plant::ProcessBlock& b) { return b.stream_fraction[4][1]; }},
    {2, "feed 4 component 2", [](const plant::ProcessBlock& b) { return b.stream_fraction[4][2]; }},
    {2, "feed 4 component 3", [](const plant::ProcessBlock& b) { return b.stream_fraction[4][3]; }},
    {3, "feed 1 temperature", [](const plant::ProcessBlock& b) { return b.stream_temp[1]; }},
    {4, "reactor coolant inlet", [](const plant::ProcessBlock& b) { return b.reactor_coolant_inlet_temp; }},
    {5, "separator coolant inlet",
     [](const plant::ProcessBlock& b) { return b.separator_coolant_inlet_temp; }},
    {6, "feed 3 flow", [](const plant::ProcessBlock& b) { return b.stream_flow[3]; }},
    {7, "feed 4 flow", [](const plant::ProcessBlock& b) { return b.stream_flow[4]; }},
};

double input_after_one_step(const StepInput& c, bool on, double size) {
  Plant p;
  PlantOptions o;
  o.intensity[c.flag] = size;
  p.set_options(o);
  p.set_disturbance(c.flag, on);
  p.step(1);
  return c.read(entry_point(p).store.process_block);
}

TEST(PlantOptions, AStepAtHalfSizeMovesItsInputByHalfTheStep) {
  for (const StepInput& c : kStepInputs) {
    const double off = input_after_one_step(c, false, 1.0);
    const double full = input_after_one_step(c, true, 1.0) - off;
    const double half = input_after_one_step(c, true, 0.5) - off;
    const double twice = input_after_one_step(c, true, 2.0 > max_intensity(c.flag) ? 1.0 : 2.0) - off;
    ASSERT_NE(full, 0.0) << c.what;
    EXPECT_NEAR(half, 0.5 * full, 1e-12 * std::fabs(off) + 1e-15) << c.what;
    if (max_intensity(c.flag) >= 2.0) {
      EXPECT_NEAR(twice, 2.0 * full, 1e-12 * std::fabs(off)) << c.what;
    }
  }
}

// Walk values of process `walk` over two hours open loop with `flag` on,
// the walks on a stream of their own (a trip, which stops the noise, then
// changes none of their draws).
std::vector<double> walk_run(int flag, int walk, double size, std::vector<double>* seeds) {
  Plant p;
  PlantOptions o;
  o.streams = RandomStreams::split;
  o.intensity[flag] = size;
  p.set_options(o);
  p.set_disturbance(flag, true);
  std::vector<double> w;
  for (long k = 0; k < kTwoHours; ++k) {
    p.step(1);
    w.push_back(p.report().walks[walk]);
    if (seeds) seeds->push_back(p.seed());
  }
  return w;
}

// A walk's deviation from its base and a pulse's height scale with the
// size; the draws (the generator after every step) are the same at every
// size, so the segments keep their lengths.
TEST(PlantOptions, WalkDeviationsAndPulseHeightsScaleWithTheSize) {
  struct Case {
    int flag, walk;
    double base;
  };
  for (const Case c : {Case{9, 3, 45.0}, Case{13, 7, 1.0}, Case{17, 10, 0.0}, Case{20, 12, 0.0}}) {
    std::vector<double> seeds_full;
    const std::vector<double> full = walk_run(c.flag, c.walk, 1.0, &seeds_full);
    double largest = 0;
    for (double w : full) largest = std::fmax(largest, std::fabs(w - c.base));
    EXPECT_GT(largest, 0.0) << "flag " << c.flag << ": the walk never moved in two hours";
    // A pulse of 1/16 still turns back at 1/16 of the full turning height.
    for (const double size : {0.0625, 0.5, 2.0}) {
      std::vector<double> seeds;
      const std::vector<double> scaled = walk_run(c.flag, c.walk, size, &seeds);
      EXPECT_EQ(seeds, seeds_full) << "flag " << c.flag << " size " << size;
      for (std::size_t k = 0; k < full.size(); ++k) {
        const double dev = full[k] - c.base;
        const double tol = 1e-9 * size * (std::fabs(c.base) + std::fabs(dev)) + 1e-12;
        ASSERT_NEAR(scaled[k] - c.base, size * dev, tol)
            << "flag " << c.flag << " size " << size << " step " << k;
      }
    }
  }
}

// The band of a sticky valve: a command 1.5 % away from where the reactor
// coolant valve stands is refused with the band of 2 %, taken with 1 %.
TEST(PlantOptions, TheStictionBandScalesWithTheSize) {
  for (const double size : {1.0, 0.5}) {
    Plant p;
    PlantOptions o;
    o.intensity[14] = size;
    p.set_options(o);
    p.set_disturbance(14, true);
    p.step(1);
    const double target = entry_point(p).store.process_block.valve_target[10];
    p.set_mv(10, target + 1.5);
    p.step(1);
    const double now = entry_point(p).store.process_block.valve_target[10];
    EXPECT_EQ(now, size == 1.0 ? target : target + 1.5) << "size " << size;
  }
}

// One open-loop run: states, walks, measurements and clean readings of
// every step before the first trip (a tripped plant adds no noise).
struct OpenRun {
  std::vector<OneBased<double, kStateCount>> state;
  std::vector<OneBased<double, kWalkCount>> walks;
  std::vector<OneBased<double, kMeasCount>> meas;
  std::vector<OneBased<double, kContinuousMeas>> clean;
};
OpenRun open_run(double seed, const PlantOptions& o, long steps) {
  Plant p;
  p.set_options(o);
  p.set_seed(seed);
  for (int k : {8, 9, 13, 17}) p.set_disturbance(k, true);  // walks and a pulse under way
  OpenRun r;
  for (long k = 0; k < steps; ++k) {
    p.step(1);
    if (p.trip().tripped) break;
    r.state.push_back(p.state());
    r.walks.push_back(p.report().walks);
    r.meas.push_back(p.meas());
    r.clean.push_back(p.report().clean_meas);
  }
  return r;
}

PlantOptions split(std::uint32_t noise_seed, double meas_scale = 1.0) {
  PlantOptions o;
  o.streams = RandomStreams::split;
  o.noise_seed = noise_seed;
  o.meas_noise_scale = meas_scale;
  return o;
}

// Same process seed, other noise (seed or scale): the same walks and, open
// loop, the same states at every step; the readings differ.
TEST(PlantOptions, SplitStreamsKeepTheProcessWhateverTheNoise) {
  const OpenRun a = open_run(12345, split(1), kTwoHours);
  for (const PlantOptions& other : {split(987654321), split(1, 0.0), split(1, 3.0)}) {
    const OpenRun b = open_run(12345, other, kTwoHours);
    ASSERT_EQ(a.state.size(), b.state.size());
    EXPECT_TRUE(same_bits(a.walks, b.walks));
    EXPECT_TRUE(same_bits(a.state, b.state));
    EXPECT_FALSE(same_bits(a.meas, b.meas));
  }
  // Single stream: the walks take their numbers between the noise draws.
  const OpenRun single = open_run(12345, PlantOptions{}, kTwoHours);
  EXPECT_FALSE(same_bits(a.walks, single.walks));
}

// Another process seed, the same noise seed: the same noise draws on
// other trajectories. meas - clean is the draw times sigma, rounded once
// into the reading, so the two agree to the rounding of their sums.
TEST(PlantOptions, SplitStreamsGiveTheSameNoiseOnAnotherProcess) {
  const OpenRun a = open_run(12345, split(42), kTwoHours);
  const OpenRun b = open_run(777, split(42), kTwoHours);
  const std::size_t n = std::min(a.meas.size(), b.meas.size());
  ASSERT_GT(n, 3600u);
  EXPECT_FALSE(same_bits(a.walks[n - 1], b.walks[n - 1])) << "other walks";
  for (std::size_t s = 0; s < n; ++s)
    for (int k = 1; k <= kContinuousMeas; ++k) {
      const double na = a.meas[s][k] - a.clean[s][k], nb = b.meas[s][k] - b.clean[s][k];
      const double ulp = 2 * std::ldexp(std::numeric_limits<double>::epsilon(),
                                        std::ilogb(std::fmax(std::fabs(a.meas[s][k]),
                                                             std::fabs(b.meas[s][k]))));
      ASSERT_NEAR(na, nb, ulp) << "meas " << k << " step " << s;
    }
}

// A noise scale multiplies every draw: with split streams the same noise
// seed at scale 2 adds twice the noise of scale 1 to the same process (to
// the rounding of the two sums), and the analyzers move twice as far from
// their noise-free samples.
TEST(PlantOptions, ANoiseScaleMultipliesEveryDraw) {
  PlantOptions twice = split(8);
  twice.meas_noise_scale = 2.0;
  twice.analyzer_noise_scale = 2.0;
  const OpenRun one = open_run(12345, split(8), 1800), two = open_run(12345, twice, 1800);
  ASSERT_EQ(one.meas.size(), two.meas.size());
  ASSERT_TRUE(same_bits(one.state, two.state));
  for (std::size_t s = 0; s < one.meas.size(); ++s)
    for (int k = 1; k <= kContinuousMeas; ++k) {
      const double n1 = one.meas[s][k] - one.clean[s][k], n2 = two.meas[s][k] - two.clean[s][k];
      const double ulp = 4 * std::ldexp(std::numeric_limits<double>::epsilon(),
                                        std::ilogb(std::fabs(two.meas[s][k]) + 1e-300));
      ASSERT_NEAR(n2, 2.0 * n1, ulp) << "meas " << k << " step " << s;
    }
  // The analyzers: the same samples (same states), twice the deviation from
  // the run without their noise.
  PlantOptions quiet = split(8);
  quiet.analyzer_noise_scale = 0.0;
  const OpenRun none = open_run(12345, quiet, 1800);
  const auto& a1 = one.meas.back();
  const auto& a2 = two.meas.back();
  const auto& a0 = none.meas.back();
  for (int k = kContinuousMeas + 1; k <= kMeasCount; ++k) {
    EXPECT_NE(a1[k], a0[k]) << "meas " << k;
    EXPECT_NEAR(a2[k] - a0[k], 2.0 * (a1[k] - a0[k]), 1e-12 * std::fabs(a0[k]) + 1e-15) << "meas " << k;
  }
}

// Noise scale 0: the continuous readings are the clean ones, bit for bit,
// and (open loop, single stream) the process is that of the noisy run,
// since the draws are still made. Analyzer scale 0: the analyzers read the
// same whatever the seed, when the seed changes nothing else (no walks).
TEST(PlantOptions, NoiseScaleZeroGivesTheCleanReadings) {
  PlantOptions quiet;
  quiet.meas_noise_scale = 0.0;
  const OpenRun q = open_run(12345, quiet, 3600);
  const OpenRun noisy = open_run(12345, PlantOptions{}, 3600);
  for (std::size_t s = 0; s < q.meas.size(); ++s)
    for (int k = 1; k <= kContinuousMeas; ++k)
      ASSERT_TRUE(same_bits(q.meas[s][k], q.clean[s][k])) << "meas " << k << " step " << s;
  EXPECT_TRUE(same_bits(q.state, noisy.state));

  auto analyzers_at_end = [](double seed, double scale) {
    Plant p;
    PlantOptions o;
    o.analyzer_noise_scale = scale;
    p.set_options(o);
    p.set_seed(seed);
    p.step(1800);
    return p.meas();
  };
  const auto a = analyzers_at_end(1, 0.0), b = analyzers_at_end(99, 0.0);
  const auto c = analyzers_at_end(1, 1.0), d = analyzers_at_end(99, 1.0);
  for (int k = kContinuousMeas + 1; k <= kMeasCount; ++k) {
    EXPECT_TRUE(same_bits(a[k], b[k])) << "meas " << k;
    EXPECT_FALSE(same_bits(c[k], d[k])) << "meas " << k;
  }
}

// The noise generator is the plant's: a copy, a snapshot restored into a
// fresh plant and a restart all continue (or begin) the same noise.
TEST(PlantOptions, TheNoiseGeneratorTravelsWithThePlant) {
  Plant p;
  p.set_options(split(31337, 2.0));
  p.set_disturbance(9, true);
  p.step(500);
  const Plant copy = p;
  const PlantSnapshot snap = p.snapshot();
  p.step(500);

  Plant from_copy = copy;
  from_copy.step(500);
  Plant restored;
  restored.restore(snap);
  restored.step(500);
  EXPECT_TRUE(same_bits(p.meas(), from_copy.meas()));
  EXPECT_TRUE(same_bits(p.meas(), restored.meas()));
  EXPECT_EQ(restored.options().noise_seed, 31337u);
  EXPECT_EQ(restored.noise_state(), p.noise_state());

  // start() keeps the options and restarts the noise from their seed.
  Plant fresh;
  fresh.set_options(split(31337, 2.0));
  fresh.set_disturbance(9, true);
  fresh.step(500);
  p.start();
  p.set_disturbance(9, true);
  p.step(500);
  EXPECT_TRUE(same_bits(p.meas(), fresh.meas()));
}

TEST(PlantOptions, BadValuesAreRefusedByNameAndHarmNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    void (*edit)(PlantOptions&, double);
    double value;
    const char* key;
  };
  auto intensity3 = [](PlantOptions& o, double v) { o.intensity[3] = v; };
  const Case cases[] = {
      {intensity3, -0.5, "intensity[3]"},
      {intensity3, nan, "intensity[3]"},
      {intensity3, inf, "intensity[3]"},
      {[](PlantOptions& o, double v) { o.intensity[6] = v; }, 1.5, "intensity[6]"},
      {[](PlantOptions& o, double v) { o.intensity[7] = v; }, 5.25, "intensity[7]"},
      {[](PlantOptions& o, double v) { o.meas_noise_scale = v; }, -1e-9, "meas_noise_scale"},
      {[](PlantOptions& o, double v) { o.meas_noise_scale = v; }, nan, "meas_noise_scale"},
      {[](PlantOptions& o, double v) { o.analyzer_noise_scale = v; }, inf, "analyzer_noise_scale"},
      {[](PlantOptions& o, double) { o.noise_seed = 0; }, 0, "noise_seed"},
      {[](PlantOptions& o, double) { o.streams = RandomStreams(7); }, 0, "streams"},
  };
  for (const Case& c : cases) {
    Plant p;
    p.set_options(split(5));
    p.step(10);
    const PlantSnapshot before = p.snapshot();
    PlantOptions bad = split(6);
    c.edit(bad, c.value);
    try {
      p.set_options(bad);
      ADD_FAILURE() << c.key << " accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
    }
    EXPECT_EQ(p.options().noise_seed, 5u) << c.key;
    EXPECT_EQ(p.noise_state(), before.noise_state) << c.key;
    PlantSnapshot s = before;
    s.options = bad;
    EXPECT_THROW(p.restore(s), std::invalid_argument) << c.key;
  }
  PlantSnapshot s = Plant().snapshot();
  s.noise_state = 0.5;
  EXPECT_THROW(Plant().restore(s), std::invalid_argument);
  EXPECT_THROW(check_intensity(21, 1.0, "intensity.21"), std::out_of_range);
  EXPECT_THROW(random_streams_from_name("twin", "streams"), std::invalid_argument);
  EXPECT_TRUE(PlantOptions{}.is_default());
  EXPECT_FALSE(split(kDefaultNoiseSeed).is_default());
}

}  // namespace
}  // namespace plantsim
