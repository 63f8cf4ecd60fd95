// Plant options through scenario files, grids and datasets: read by number
// or key, refused with file, line and key, swept as grid axes, and passed
// to the run unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plantsim/dataset.h"
#include "plantsim/input_error.h"
#include "plantsim/plant.h"
#include "run_fixtures.h"

namespace plantsim {
namespace {

using testing::MemorySink;

TEST(PlantOptionsFile, ReadsIntensitiesByNumberOrKeyAndTheNoise) {
  // One entry is named by number and two by key, and all land in the same array, indexed by flag
  // number: feed_3_loss is 6 and valve_stiction is 19.
  const Scenario s = scenario_from_toml(R"(hours = 1
[intensity]
1 = 0.5
feed_3_loss = 0.25
valve_stiction = 3
[noise]
meas_scale = 0
analyzer_scale = 2.5
streams = "split"
seed = 4294967295
)", "s.toml");
  const PlantOptions& o = s.options;
  EXPECT_EQ(o.intensity[1], 0.5);
  EXPECT_EQ(o.intensity[6], 0.25);
  EXPECT_EQ(o.intensity[19], 3.0);
  // A flag the file does not mention keeps the intensity 1.
  EXPECT_EQ(o.intensity[2], 1.0);
  EXPECT_EQ(o.meas_noise_scale, 0.0);
  EXPECT_EQ(o.analyzer_noise_scale, 2.5);
  EXPECT_EQ(o.streams, RandomStreams::split);
  // The largest value of an unsigned 32-bit integer; it must arrive whole, without passing through
  // a signed type.
  EXPECT_EQ(o.noise_seed, 4294967295u);
  // A file without these tables must leave the options at their defaults, which is what keeps them
  // out of a grid's identity further down.
  EXPECT_TRUE(scenario_from_toml("hours = 1\n", "d.toml").options.is_default());
}

TEST(PlantOptionsFile, ErrorsNameFileLineAndKey) {
  struct Case {
    const char* text;
    long line;
    const char* key;
    const char* says;  // part of the reason
  };
  const Case cases[] = {
      {"hours = 1\n[intensity]\n3 = -0.5\n", 3, "intensity.3", "0 or more"},
      {"hours = 1\n[intensity]\nfeed_3_loss = 1.5\n", 3, "intensity.feed_3_loss", "0 to 1"},
      {"hours = 1\n[intensity]\n7 = 6\n", 3, "intensity.7", "0 to 5"},
      {"hours = 1\n[intensity]\n21 = 1\n", 3, "intensity.21", "1 to 20"},
      {"hours = 1\n[intensity]\nfeed_9_loss = 1\n", 3, "intensity.feed_9_loss", "its key"},
      {"hours = 1\n[intensity]\n6 = 0.5\nfeed_3_loss = 0.5\n", 4, "intensity.feed_3_loss", "second"},
      {"hours = 1\n[intensity]\n2 = \"half\"\n", 3, "intensity.2", "number"},
      {"hours = 1\n[intensity]\n2 = inf\n", 3, "intensity.2", "finite"},
      {"hours = 1\n[intensity]\n17 = 1e100\n", 3, "intensity.17", "0 to 1000000 for flag 17"},
      {"hours = 1\n[intensity]\nseparator_coolant_temp_walk = 1.5\n", 3,
       "intensity.separator_coolant_temp_walk", "0 to 1 for flag 12"},
      {"hours = 1\n[noise]\nmeas_scale = -1\n", 3, "noise.meas_scale", "0 or more"},
      {"hours = 1\n[noise]\nanalyzer_scale = nan\n", 3, "noise.analyzer_scale", "finite"},
      {"hours = 1\n[noise]\nstreams = \"twin\"\n", 3, "noise.streams", "split"},
      // The whole string, not the C string before its NUL; the message shows the NUL.
      {"hours = 1\n[noise]\nstreams = \"split\\u0000x\"\n", 3, "noise.streams", "\"split\\0x\" is not allowed"},
      {"hours = 1\nrecord = [\"meas\\u0000x\"]\n", 2, "record", "'meas\\0x'; allowed"},
      {"hours = 1\n[noise]\nseed = 0\n", 3, "noise.seed", "1 to 4294967295"},
      {"hours = 1\n[noise]\nseed = 4294967296\n", 3, "noise.seed", "1 to 4294967295"},
      {"hours = 1\n[noise]\nseed = 1.5\n", 3, "noise.seed", "whole"},
      {"hours = 1\n[noise]\ncolour = \"pink\"\n", 3, "noise.colour", "unknown"},
      {"hours = 1\nnoise = 2\n", 2, "noise", "table"},
  };
  for (const Case& c : cases) {
    try {
      scenario_from_toml(c.text, "case.toml");
      // Accepting the text is recorded without stopping, so one run of the test shows every case
      // that fails.
      ADD_FAILURE() << "accepted:\n" << c.text;
    } catch (const InputError& e) {
      EXPECT_EQ(e.file(), "case.toml");
      EXPECT_EQ(e.line(), c.line) << e.what();
      EXPECT_EQ(e.key(), c.key) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  // Columns are the grid text, the key blamed and a part of the message. Intensities are checked
  // against each fault they are paired with: 2 is too much for fault 6, and in [0, 17] the limit
  // that 1e100 breaks is that of 17. Noise seeds need split streams. In the last grid two seeds
  // from 4294967295 would need 4294967296, one past the largest seed.
  const char* grids[][3] = {
      {"[base]\nhours = 1\n[axes]\nfaults = [6]\nonsets_h = [0]\nintensities = [0.5, 2]\n",
       "axes.intensities", "fault 6"},
      {"[base]\nhours = 1\n[axes]\nintensities = [-1]\n", "axes.intensities", "0 or more"},
      {"[base]\nhours = 1\n[axes]\nfaults = [0, 17]\nonsets_h = [0]\nintensities = [1, 1e100]\n",
       "axes.intensities", "fault 17"},
      {"[base]\nhours = 1\n[axes]\nfaults = [11]\nonsets_h = [0]\nintensities = [20]\n",
       "axes.intensities", "0 to 10"},
      {"[base]\nhours = 1\n[axes]\nnoise_seeds = [1, 2]\n", "axes.noise_seeds", "split"},
      {"[base]\nhours = 1\n[base.noise]\nstreams = \"split\"\n[axes]\nnoise_seed_count = 2\n"
       "noise_seed_base = 4294967295\n",
       "axes.noise_seed_base", "4294967295"},
  };
  for (const auto& g : grids) {
    try {
      grid_from_toml(g[0], "grid.toml");
      ADD_FAILURE() << "accepted:\n" << g[0];
    } catch (const InputError& e) {
      EXPECT_EQ(e.key(), g[1]) << e.what();
      EXPECT_NE(std::string(e.what()).find(g[2]), std::string::npos) << e.what();
    }
  }
}

// A fault per onset and intensity, no fault once; each for every setpoint
// value, seed and noise seed, in that order (the order of nested loops);
// every run carries its options, and the grid's identity names them only
// when there are any.
TEST(PlantOptionsFile, GridSweepsIntensityAndNoiseSeed) {
  // The axes differ in length where they can and hold distinct values, so a swapped or skipped
  // loop shows up as a wrong value at some index.
  const Grid g = grid_from_toml(R"([base]
hours = 1
[base.noise]
streams = "split"
[axes]
faults = [0, 1]
onsets_h = [0.5, 0.75]
intensities = [0.25, 1]
seeds = [7, 8]
noise_seeds = [100, 200, 300]
[axes.setpoint]
key = "production"
values = [20, 21]
time_h = 0.5
)", "g.toml");
  struct Expected {
    int fault;
    double onset, size, setpoint;
    unsigned seed, noise;
  };
  std::vector<Expected> expected;
  // Fault 0 has neither onset nor size to vary, so it counts once; fault 1 counts 2 x 2 = 4 times.
  // These 5 are multiplied by 2 setpoint values, 2 seeds and 3 noise seeds, giving 60 runs, with
  // the noise seed changing fastest.
  for (int f : {0, 1})
    for (double onset : f ? std::vector<double>{0.5, 0.75} : std::vector<double>{0.0})
      for (double size : f ? std::vector<double>{0.25, 1} : std::vector<double>{1})
        for (double sp : {20.0, 21.0})
          for (unsigned seed : {7u, 8u})
            for (unsigned noise : {100u, 200u, 300u}) expected.push_back({f, onset, size, sp, seed, noise});
  const std::vector<GridRun> runs = expand_grid(g);
  // This has to stop the test on a mismatch, because the loop below indexes expected with the
  // positions of runs.
  ASSERT_EQ(runs.size(), expected.size());
  ASSERT_EQ(grid_run_count(g), int(expected.size()));
  for (size_t i = 0; i < runs.size(); ++i) {
    const RunMeta& m = runs[i].meta;
    const Expected& e = expected[i];
    EXPECT_EQ(m.fault, e.fault) << i;
    EXPECT_EQ(m.onset_h, e.onset) << i;
    // For fault 0 the expected size is 1, so the intensity axis must leave flag 1 at its default
    // in the fault-free runs.
    EXPECT_EQ(runs[i].scenario.options.intensity[1], e.size) << i;
    EXPECT_EQ(m.setpoint_value, e.setpoint) << i;
    EXPECT_EQ(m.seed, e.seed) << i;
    EXPECT_EQ(runs[i].scenario.options.noise_seed, e.noise) << i;
    // The options are held twice, in the scenario that is run and in the meta that describes it,
    // and the two must agree.
    EXPECT_EQ(m.options.noise_seed, e.noise) << i;
    // True for the fault-free runs as well, since split streams from the base already differ from
    // the defaults.
    EXPECT_TRUE(m.has_options);
    EXPECT_EQ(runs[i].scenario.options.streams, RandomStreams::split);
  }
  EXPECT_NE(grid_identity(g).find("options intensity.1=0.25"), std::string::npos);
  const Grid plain = grid_from_toml("[base]\nhours = 1\n[axes]\nseeds = [7]\n", "p.toml");
  EXPECT_EQ(grid_identity(plain).find("options"), std::string::npos);
  EXPECT_FALSE(expand_grid(plain).front().meta.has_options);
}

// The run loop hands the options to the plant: in split streams, open
// loop, another noise seed leaves every state and walk of every row as it
// was and changes the readings; noise scale 0 records meas = clean.
TEST(PlantOptionsFile, TheRunTakesTheScenarioOptions) {
  // Builds one run from the two values under test and keeps all else fixed, so that a difference
  // between two sinks has a single cause.
  auto run = [](std::uint32_t noise_seed, double meas_scale) {
    Scenario s;
    s.hours = 0.5;
    s.sample_s = 30;
    // With the controller running, changed readings would move the valves and through them the
    // states, and the states could no longer be expected to match.
    s.closed_loop = false;
    s.faults.push_back({9, 0.0, std::nullopt});
    // The meas group is not added here although it is looked up below: the test relies on the
    // default record holding it.
    s.record.add(Group::state);
    s.record.add(Group::clean);
    s.record.add(Group::disturbances);
    s.options.streams = RandomStreams::split;
    s.options.noise_seed = noise_seed;
    s.options.meas_noise_scale = meas_scale;
    s.options.intensity[9] = 2;
    MemorySink sink;
    run_scenario(s, &sink);
    return sink;
  };
  // b differs from a just in the noise seed, and quiet from a just in the noise scale.
  const MemorySink a = run(1, 1.0), b = run(2, 1.0), quiet = run(1, 0.0);
  ASSERT_EQ(a.rows.size(), b.rows.size());
  // These point into a.layout, so a must outlive them. Their offsets serve for b and quiet too,
  // which works because all three runs record the same groups.
  const GroupLayout *state = nullptr, *meas = nullptr, *clean = nullptr, *walks = nullptr;
  for (const GroupLayout& g : a.layout.groups) {
    if (g.group == Group::state) state = &g;
    if (g.group == Group::meas) meas = &g;
    if (g.group == Group::clean) clean = &g;
    if (g.group == Group::disturbances) walks = &g;
  }
  // A group left out of the record would leave its pointer null, and the comparisons below follow
  // all four.
  ASSERT_TRUE(state && meas && clean && walks);
  bool readings_differ = false;
  for (size_t r = 1; r < a.rows.size(); ++r) {
    // Compares n doubles of row r bit by bit, from the start of the group, so even a difference in
    // the last digit counts.
    auto same = [&](const MemorySink& x, const MemorySink& y, const GroupLayout* g, int n) {
      return std::memcmp(&x.rows[r][size_t(g->offset)], &y.rows[r][size_t(g->offset)],
                         sizeof(double) * size_t(n)) == 0;
    };
    EXPECT_TRUE(same(a, b, state, kStateCount)) << "row " << r;
    EXPECT_TRUE(same(a, b, walks, kWalkCount)) << "row " << r;
    // Gathered over the rows, since it is enough that the readings differ somewhere; the states
    // and walks above must match in each row compared.
    readings_differ = readings_differ || !same(a, b, meas, kContinuousMeas);
    // Stops at the continuous measurements: the analyzer readings have a noise scale of their own,
    // which quiet leaves at its default.
    for (int k = 0; k < kContinuousMeas; ++k)
      ASSERT_EQ(quiet.rows[r][size_t(meas->offset + k)], quiet.rows[r][size_t(clean->offset + k)])
          << "row " << r << " meas " << k + 1;
  }
  EXPECT_TRUE(readings_differ);
}

// plantsim run with the options on its command line makes the library's run
// of the same scenario, number for number, and its summary names them.
TEST(PlantOptionsFile, TheCommandLineGivesTheLibraryRun) {
  const auto dir = testing::scratch("command_options");
  const std::string csv = (dir / "run.csv").string(), summary = (dir / "run.json").string();
  const std::string cmd = std::string(PLANTSIM_EXE) +
                          " run --hours 0.3 --sample 60 --open-loop --fault 17@0 --intensity "
                          "reactor_cooling_pulses=0.5 --meas-noise 2 --analyzer-noise 0 --streams split "
                          "--noise-seed 5 --csv " + csv + " --summary " + summary + " > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The sample interval and the seed are not set here, while the command gives --sample 60 and no
  // seed. The two runs therefore match just as long as the library's default interval is 60 s and
  // both sides share a default seed.
  Scenario s;
  s.hours = 0.3;
  s.closed_loop = false;
  s.faults = {{17, 0.0, std::nullopt}};
  s.options.intensity[17] = 0.5;
  s.options.meas_noise_scale = 2;
  s.options.analyzer_noise_scale = 0;
  s.options.streams = RandomStreams::split;
  s.options.noise_seed = 5;
  MemorySink sink;
  const RunResult r = run_scenario(s, &sink);
  const testing::Csv c = testing::read_csv(csv);
  ASSERT_EQ(c.rows.size(), sink.rows.size());
  // The bits must match after the trip through text, so the CSV has to print enough digits for
  // each double to be read back exactly.
  for (size_t i = 0; i < c.rows.size(); ++i)
    ASSERT_EQ(0, std::memcmp(c.rows[i].data(), sink.rows[i].data(), sizeof(double) * c.rows[i].size())) << i;
  const std::string json = testing::read_all(summary);
  // The summary is built from the library run's own result r, so this compares the outcome as well
  // as the settings.
  EXPECT_EQ(json, summary_json(s, r));
  // Equality alone would still hold if both summaries left the options out, so their presence is
  // checked separately.
  EXPECT_NE(json.find("\"streams\": \"split\", \"noise_seed\": 5"), std::string::npos) << json;
}

}  // namespace
}  // namespace plantsim
