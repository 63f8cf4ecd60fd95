// Scenario and grid files (errors with file, line and key), the run files
// of each format read back against the simulation, and datasets that are
// the same bytes whatever the number of jobs.
#include <gtest/gtest.h>
#include <hdf5.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>
#include <thread>
#include <tuple>

#include "plantsim/control.h"
#include "plantsim/dataset.h"
#include "plantsim/files.h"
#include "plantsim/input_error.h"
#include "run_fixtures.h"

namespace plantsim {
namespace {

namespace fs = std::filesystem;
using testing::MemorySink;

// One rejected input and the place its error must name. Lines count from 1, and entries of
// repeated tables count from 1 as well, so the first [[faults]] block is "faults[1]".
struct FileCase {
  const char* text;  // file contents
  long line;         // line the error names
  const char* key;   // key it names
};

// Parses the text with the grid or the scenario reader and succeeds only if InputError comes out
// with the given file, line and key. An acceptance is recorded with ADD_FAILURE, which does not
// stop the caller's loop, so the remaining cases still run. An exception of another type is not
// caught here and ends the whole test.
void expect_input_error(const FileCase& c, bool grid) {
  try {
    if (grid)
      grid_from_toml(c.text, "case.toml");
    else
      scenario_from_toml(c.text, "case.toml");
    ADD_FAILURE() << "accepted:\n" << c.text;
  } catch (const InputError& e) {
    EXPECT_EQ(e.file(), "case.toml");
    EXPECT_EQ(e.line(), c.line) << e.what();
    EXPECT_EQ(e.key(), c.key) << e.what();
  }
}

TEST(ScenarioFile, ReadsEveryKey) {
  // Valves and loops appear once by key and once by number, so both spellings go through the
  // reader. The two faults differ in having an end_h, and the order of the blocks must be kept,
  // since the checks below go by index.
  const Scenario s = scenario_from_toml(R"(hours = 12.5
sample_s = 30
seed = 77
closed_loop = true
record = ["clean", "meas"]
[[faults]]
flag = 6
onset_h = 1
end_h = 5
[[faults]]
flag = 13
onset_h = 2
[[setpoints]]
key = "production"
value = 20.5
time_h = 3
[[valves]]
valve = "reactor_coolant_valve"
percent = 35
time_h = 4
[[valves]]
valve = 5
percent = 12.5
time_h = 0.5
[[loop_modes]]
loop = "reactor_temp"
manual = false
time_h = 6
[[loop_modes]]
loop = 2
manual = true
time_h = 7
)", "s.toml");
  EXPECT_EQ(s.hours, 12.5);
  EXPECT_EQ(s.sample_s, 30);
  EXPECT_EQ(*s.seed, 77u);
  EXPECT_TRUE(s.record.has(Group::clean) && s.record.has(Group::meas) && !s.record.has(Group::mv));
  ASSERT_EQ(s.faults.size(), 2u);
  EXPECT_EQ(*s.faults[0].end_h, 5.0);
  // An end_h left out must read as empty, not as 0, which would be an end before the onset.
  EXPECT_FALSE(s.faults[1].end_h);
  ASSERT_EQ(s.setpoints.size(), 1u);
  EXPECT_EQ(s.setpoints[0].value, 20.5);
  ASSERT_EQ(s.valves.size(), 2u);
  // Comparing with valve_number keeps the plant's numbering out of this test; only the valve given
  // as a plain 5 is checked against a literal.
  EXPECT_EQ(s.valves[0].valve, valve_number("reactor_coolant_valve"));
  EXPECT_EQ(s.valves[1].valve, 5);
  EXPECT_EQ(s.valves[1].percent, 12.5);
  EXPECT_EQ(s.valves[1].time_h, 0.5);
  ASSERT_EQ(s.loop_modes.size(), 2u);
  EXPECT_EQ(s.loop_modes[0].loop, loop_number("reactor_temp"));
  EXPECT_FALSE(s.loop_modes[0].manual);
  EXPECT_EQ(s.loop_modes[1].loop, 2);
  EXPECT_TRUE(s.loop_modes[1].manual);
}

TEST(ScenarioFile, ErrorsNameFileLineAndKey) {
  const FileCase cases[] = {
      {"hours = 1\nsampel_s = 60\n", 2, "sampel_s"},
      {"hours = -1\n", 1, "hours"},
      {"hours = 1\nsample_s = 1.5\n", 2, "sample_s"},
      {"hours = 1\nseed = 0\n", 2, "seed"},
      {"hours = 1\nseed = 4294967296\n", 2, "seed"},
      {"hours = 1\nclosed_loop = \"yes\"\n", 2, "closed_loop"},
      {"hours = 1\nrecord = [\"meas\", \"noise\"]\n", 2, "record"},
      {"hours = 3\n[[faults]]\nflag = 21\nonset_h = 1\n", 3, "faults[1].flag"},
      {"hours = 3\n[[faults]]\nflag = 2\nonset_h = 1\n[[faults]]\nflag = 3\nonset = 1\n", 5, "faults[2].onset_h"},
      {"hours = 3\n[[faults]]\nflag = 2\nonset_h = -2\n", 4, "faults[1].onset_h"},
      {"hours = 3\n[[faults]]\nflag = 2\nonset_h = 2\nend_h = 1\n", 5, "faults[1].end_h"},
      {"hours = 3\n[[setpoints]]\nkey = \"nothing\"\nvalue = 1\ntime_h = 1\n", 3, "setpoints[1].key"},
      {"hours = 3\nclosed_loop = false\n[[setpoints]]\nkey = \"production\"\nvalue = 20\ntime_h = 1\n", 2, "closed_loop"},
      {"hours = 3\n[[setpoints]]\nkey = \"production\"\nvalue = -5\ntime_h = 1\n", 4, "setpoints[1].value"},
      {"hours = 3\n[[setpoints]]\nkey = 13\nvalue = 20\ntime_h = 1\n", 3, "setpoints[1].key"},
      {"hours = 3\n[[faults]]\nflag = \"feed_9_loss\"\nonset_h = 1\n", 3, "faults[1].flag"},
      {"hours = 3\n[[faults]]\nflag = 6.0\nonset_h = 1\n", 3, "faults[1].flag"},
      {"hours = 3\n[[valves]]\nvalve = \"nothing\"\npercent = 1\ntime_h = 1\n", 3, "valves[1].valve"},
      {"hours = 3\n[[valves]]\nvalve = 13\npercent = 1\ntime_h = 1\n", 3, "valves[1].valve"},
      {"hours = 3\n[[valves]]\nvalve = 2\npercent = 101\ntime_h = 1\n", 4, "valves[1].percent"},
      {"hours = 3\n[[valves]]\nvalve = 2\ntime_h = 1\n", 2, "valves[1].percent"},
      {"hours = 3\n[[valves]]\nvalve = 2\npercent = 1\ntime_h = 1\nloop = 3\n", 6, "valves[1].loop"},
      {"hours = 3\n[[loop_modes]]\nloop = \"nothing\"\nmanual = true\ntime_h = 1\n", 3, "loop_modes[1].loop"},
      {"hours = 3\n[[loop_modes]]\nloop = 1\nmanual = 1\ntime_h = 1\n", 4, "loop_modes[1].manual"},
      {"hours = 3\nclosed_loop = false\n[[loop_modes]]\nloop = 1\nmanual = true\ntime_h = 1\n", 2, "closed_loop"},
      {"hours = = 1\n", 1, "(syntax)"},
      // Events at or after the last step would never act.
      {"hours = 1\n[[faults]]\nflag = 2\nonset_h = 1\n", 4, "faults[1].onset_h"},
      {"hours = 1\n[[setpoints]]\nkey = \"production\"\nvalue = 20\ntime_h = 5\n", 5, "setpoints[1].time_h"},
      {"hours = 1\n[[valves]]\nvalve = 2\npercent = 1\ntime_h = 1\n", 5, "valves[1].time_h"},
      {"hours = 1\n[[loop_modes]]\nloop = 1\nmanual = true\ntime_h = 3\n", 5, "loop_modes[1].time_h"},
      // The key and limit at fault, not a later rule between keys.
      {"hours = 1e-300\n", 1, "hours"},
      {"record = [\"meas\"]\nhours = 1\nsample_s = 360000001\n", 3, "sample_s"},
      // Deeper than the parser can safely recurse.
      {"hours = 1\na.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a."
       "a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a = 1\n", 2, "(syntax)"},
      {"hours = 1\nx = [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]\n",
       2, "(syntax)"},
  };
  for (const FileCase& c : cases) expect_input_error(c, false);
}

TEST(GridFile, ErrorsNameFileLineAndKey) {
  const FileCase cases[] = {
      {"[base]\nhours = 1\n", 1, "axes"},
      {"formt = \"csv\"\n[base]\nhours = 1\n[axes]\n", 1, "formt"},
      {"format = \"xls\"\n[base]\nhours = 1\n[axes]\n", 1, "format"},
      {"[base]\nhours = 1\nsample = 60\n[axes]\n", 3, "base.sample"},
      {"[base]\nhours = 1\n[axes]\nfaults = [0, 22]\nonsets_h = [1]\n", 4, "axes.faults"},
      {"[base]\nhours = 1\n[axes]\nfaults = [1]\n", 4, "axes.faults"},
      {"[base]\nhours = 1\n[axes]\nfaults = [1]\nonsets_h = [-1]\n", 5, "axes.onsets_h"},
      {"[base]\nhours = 1\n[axes]\nseeds = [1]\nseed_count = 2\n", 5, "axes.seed_count"},
      {"[base]\nhours = 1\n[axes]\nseed_count = 2\nseed_base = 4294967295\n", 5, "axes.seed_base"},
      {"[base]\nhours = 1\n[axes]\nseed_base = 3\n", 4, "axes.seed_base"},
      {"[base]\nhours = 1\n[axes]\n[axes.setpoint]\nkey = \"production\"\nvalues = [20]\n", 4, "axes.setpoint.time_h"},
      {"[base]\nhours = 1\n[axes]\nonset = [1]\n", 4, "axes.onset"},
      {"[base]\nhours = 1\n[axes]\nfaults = [0, \"feed_9_loss\"]\nonsets_h = [1]\n", 4, "axes.faults"},
      {"[base]\nhours = 1\n[axes]\n[axes.setpoint]\nkey = \"production\"\nvalues = [20, 31]\ntime_h = 1\n", 6, "axes.setpoint.values"},
  };
  for (const FileCase& c : cases) expect_input_error(c, true);
}

TEST(GridFile, ExpandsInRunIdOrder) {
  const Grid g = grid_from_toml(R"(format = "csv"
[base]
hours = 1
[axes]
faults = [0, 3]
onsets_h = [0.25, 0.5]
seed_count = 2
seed_base = 10
)", "g.toml");
  const std::vector<GridRun> runs = expand_grid(g);
  // Fault 0 once per seed (its onset changes nothing), fault 3 per onset and seed.
  ASSERT_EQ(runs.size(), 6u);
  // Two seeds for fault 0, then two onsets times two seeds for fault 3: 2 + 4 = 6 runs. The seed
  // changes fastest, then the onset, then the fault. Fault 0 reports onset 0 whatever the onsets
  // axis holds.
  const int faults[] = {0, 0, 3, 3, 3, 3};
  const double onsets[] = {0, 0, 0.25, 0.25, 0.5, 0.5};
  const unsigned seeds[] = {10, 11, 10, 11, 10, 11};
  for (size_t i = 0; i < runs.size(); ++i) {
    // Run ids and file names count from 1 while the vector counts from 0, so runs[0] is run 1 in
    // run_00001.csv. The fixed "run_0000" prefix gives the five digits only while there are fewer
    // than ten runs.
    EXPECT_EQ(runs[i].meta.run_id, int(i) + 1);
    EXPECT_EQ(runs[i].meta.fault, faults[i]);
    EXPECT_EQ(runs[i].meta.onset_h, onsets[i]);
    EXPECT_EQ(runs[i].meta.seed, seeds[i]);
    EXPECT_EQ(runs[i].file, "run_0000" + std::to_string(i + 1) + ".csv");
  }
}

// The seeds of a run of seeds, to the last one allowed, and the base's own
// seed when the axes give none.
TEST(GridFile, SeedsComeFromTheirRangeToItsLastOrFromTheBase) {
  struct SeedCase {
    const char* text;
    std::vector<std::uint32_t> seeds;
  };
  const SeedCase cases[] = {
      {"[base]\nhours = 1\n[axes]\nseed_count = 1\nseed_base = 4294967295\n", {4294967295u}},
      {"[base]\nhours = 1\n[axes]\nseed_count = 3\nseed_base = 4294967293\n", {4294967293u, 4294967294u, 4294967295u}},
      {"[base]\nhours = 1\nseed = 77\n[axes]\n", {77}},
      {"[base]\nhours = 1\nseed = 77\n[axes]\nseeds = [5]\n", {5}},
  };
  for (const SeedCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<GridRun> runs = expand_grid(grid_from_toml(c.text, "seeds.toml"));
    ASSERT_EQ(runs.size(), c.seeds.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].meta.seed, c.seeds[i]);
      EXPECT_EQ(*runs[i].scenario.seed, c.seeds[i]);
    }
  }
}

// Run files are named with five digits up to 99999 runs and nine beyond,
// the first and the last run alike.
TEST(GridFile, RunFileNamesWidenPastFiveDigits) {
  for (const auto& [count, first, last] :
       {std::tuple{99999, "run_00001.csv", "run_99999.csv"},
        std::tuple{100000, "run_000000001.csv", "run_000100000.csv"}}) {
    const Grid g = grid_from_toml("format = \"csv\"\n[base]\nhours = 1\n[axes]\nseed_count = " +
                                      std::to_string(count) + "\n",
                                  "many.toml");
    ASSERT_EQ(grid_run_count(g), count);
    EXPECT_EQ(grid_run(g, 0).file, first);
    EXPECT_EQ(grid_run(g, count - 1).file, last);
  }
}

// Keys and numbers name the same flags and setpoints: the same dataset.
TEST(GridFile, KeysAndNumbersGiveTheSameGrid) {
  const char* by_number = "[base]\nhours = 1\n[axes]\nfaults = [0, 6, 13]\nonsets_h = [0.5]\n"
                          "[axes.setpoint]\nkey = 6\nvalues = [20]\ntime_h = 0.5\n";
  const char* by_key = "[base]\nhours = 1\n[axes]\nfaults = [0, \"feed_3_loss\", 13]\nonsets_h = [0.5]\n"
                       "[axes.setpoint]\nkey = \"production\"\nvalues = [20]\ntime_h = 0.5\n";
  // The two texts are read under different file names, so the identity must depend on neither the
  // spelling of the keys nor the name of the grid file.
  EXPECT_EQ(grid_identity(grid_from_toml(by_number, "n.toml")), grid_identity(grid_from_toml(by_key, "k.toml")));
}

// Run i alone, from the axes' counts, is run i of the nested order: each
// fault, each of its onsets, each setpoint value, each seed.
TEST(GridFile, OneRunFromTheCountsIsThatRunOfTheNestedOrder) {
  Grid g;
  g.base.hours = 1;
  // Fault 0 stands between two real faults on purpose of the arithmetic: it takes one onset slot
  // where its neighbours take three, so a run's fault cannot be found by one plain division of the
  // index.
  g.faults = {2, 0, 7};
  g.onsets_h = {0.25, 0.5, 0.75};
  g.seeds = {5, 9};
  g.setpoint_key = "production";
  g.setpoint_values = {20, 21};
  g.setpoint_time_h = 0.1;
  int i = 0;
  for (int f : g.faults)
    for (size_t o = 0; o < (f ? g.onsets_h.size() : 1); ++o)
      for (double sp : g.setpoint_values)
        for (unsigned seed : g.seeds) {
          // grid_run takes an index from 0, and i is raised once the call is made. From here to
          // the end of the body i is therefore the run's id, which counts from 1.
          const GridRun r = grid_run(g, i++);
          EXPECT_EQ(r.meta.run_id, i);
          EXPECT_EQ(r.meta.fault, f);
          EXPECT_EQ(r.meta.onset_h, f ? g.onsets_h[o] : 0.0);
          EXPECT_EQ(r.meta.setpoint_value, sp);
          EXPECT_EQ(r.meta.seed, seed);
          // Fatal, unlike its neighbours. The setpoint event belongs to every run, the fault event
          // only to runs with a non-zero fault.
          ASSERT_EQ(r.scenario.setpoints.size(), 1u);
          EXPECT_EQ(r.scenario.faults.size(), f ? 1u : 0u);
        }
  EXPECT_EQ(grid_run_count(g), i);
  // Faults 2 and 7 give 3 onsets x 2 values x 2 seeds = 12 runs each and fault 0 gives 1 x 2 x 2 =
  // 4, so 28 in all. The last valid index is 27, which makes i itself the first one out of range.
  EXPECT_EQ(i, 28);
  EXPECT_THROW(grid_run(g, i), std::out_of_range);
  EXPECT_THROW(grid_run(g, -1), std::out_of_range);
}

// Valve and loop-mode events of the base are part of what a dataset is.
TEST(GridFile, IdentityHoldsTheBasesValveAndLoopEvents) {
  Grid g;
  g.base.hours = 1;
  g.faults = {0};
  g.seeds = {1};
  const std::string plain = grid_identity(g);
  g.base.valves = {{9, 30, 0.5}};
  const std::string valve = grid_identity(g);
  // The valve event stays in place, so the last comparison differs from the one before by the
  // loop-mode event alone.
  g.base.loop_modes = {{2, true, 0.5}};
  EXPECT_NE(plain, valve);
  EXPECT_NE(valve, grid_identity(g));
}

TEST(GridFile, SetpointAxisGivesOneRunPerValue) {
  const Grid g = grid_from_toml(R"([base]
hours = 1
[axes]
seeds = [5]
[axes.setpoint]
key = "production"
values = [20, 22.5]
time_h = 0.5
)", "g.toml");
  const std::vector<GridRun> runs = expand_grid(g);
  // No faults axis is given, yet the grid is not empty: it has one run for each of the two
  // setpoint values with the single seed.
  ASSERT_EQ(runs.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(runs[i].scenario.setpoints.size(), 1u);
    EXPECT_EQ(runs[i].scenario.setpoints[0].key, "production");
    EXPECT_EQ(runs[i].scenario.setpoints[0].time_h, 0.5);
    EXPECT_EQ(runs[i].meta.setpoint_value, i ? 22.5 : 20.0);
  }
  // The second grid differs only in 22.6 for 22.5. If the identity left out the axis values, a
  // folder made for one grid would pass as belonging to the other.
  EXPECT_NE(grid_identity(g), grid_identity(grid_from_toml(R"([base]
hours = 1
[axes]
seeds = [5]
[axes.setpoint]
key = "production"
values = [20, 22.6]
time_h = 0.5
)", "g.toml")));
}

TEST(GridFile, BaseScenarioFromAFileBesideTheGrid) {
  const fs::path dir = testing::scratch("base_file");
  // Each stream is a temporary that closes at the end of its statement, so the text is on disk
  // before the grid is read.
  std::ofstream(dir / "base.toml") << "hours = 2\nsample_s = 30\nclosed_loop = false\n";
  std::ofstream(dir / "grid.toml") << "base = \"base.toml\"\n[axes]\nfaults = [3]\nonsets_h = [1]\n";
  // The grid names its base as plain "base.toml", and the test never changes the working
  // directory; the name has to be resolved from the folder the grid lies in.
  const Grid g = grid_from_file((dir / "grid.toml").string());
  EXPECT_EQ(g.base.hours, 2.0);
  EXPECT_EQ(g.base.sample_s, 30);
  EXPECT_FALSE(g.base.closed_loop);
  std::ofstream(dir / "base.toml") << "hours = 2\nsample_seconds = 30\n";
  try {
    grid_from_file((dir / "grid.toml").string());
    ADD_FAILURE() << "accepted";
  } catch (const InputError& e) {
    EXPECT_EQ(e.file(), (dir / "base.toml").string());  // the error is the base file's
    EXPECT_EQ(e.line(), 2);
    EXPECT_EQ(e.key(), "sample_seconds");
  }
}

// A small grid of every format; each test makes its own folders.
Grid small_grid(Format f) {
  // Three faults with one onset and two seeds make 6 runs, run_00001 to run_00006. Each covers
  // 0.25 h = 900 s in 45 s samples, that is 20 intervals, with the onset at 0.05 h = 180 s. All
  // seven groups are recorded, so the read-back tests cover each of them.
  Grid g = grid_from_toml(R"(
[base]
hours = 0.25
sample_s = 45
record = ["meas", "mv", "state", "clean", "disturbances", "setpoints", "labels"]
[axes]
faults = [0, 6, 13]
onsets_h = [0.05]
seeds = [3, 8]
)", "small.toml");
  // Set after parsing, so one text serves all formats and the grids differ in nothing but the
  // format.
  g.format = f;
  return g;
}

// Leaves force and the size limit at their defaults; the tests that expect NeedsForce depend on
// force being off here.
DatasetOptions options(const fs::path& out, int jobs) {
  DatasetOptions o;
  o.out = out.string();
  o.jobs = jobs;
  return o;
}

// Runs the scenario in memory and returns its rows, one vector of doubles per sample. No run file
// is involved, which makes this the reference the files are compared with.
std::vector<std::vector<double>> library_rows(const GridRun& run) {
  MemorySink sink;
  run_scenario(run.scenario, &sink);
  return sink.rows;
}

// Compares representations, not values: 0.0 and -0.0 differ here though == calls them equal, and a
// NaN equals a NaN of the same bits though == never does.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(DatasetFiles, SameBytesWhateverTheJobCount) {
  for (Format f : {Format::csv, Format::hdf5, Format::mat}) {
    // One folder for each format and job count. In a shared folder the second call would find the
    // first one's finished runs and keep them, and nothing would be compared.
    const fs::path a = testing::scratch(std::string("jobs1_") + format_name(f));
    const fs::path b = testing::scratch(std::string("jobs4_") + format_name(f));
    const Grid g = small_grid(f);
    run_dataset(g, options(a, 1));
    run_dataset(g, options(b, 4));
    const std::string manifest = testing::read_all(a / "manifest.csv");
    EXPECT_EQ(manifest, testing::read_all(b / "manifest.csv"));
    // Files are compared byte for byte, then the manifest is held against them: it must contain
    // the file name, a comma and the SHA-256 of the file as it lies on disk. The digest is 32
    // bytes, written as 64 hex digits.
    for (const GridRun& r : expand_grid(g)) {
      EXPECT_EQ(testing::read_all(a / r.file), testing::read_all(b / r.file)) << r.file;
      EXPECT_EQ(file_sha256((a / r.file).string()).size(), 64u);
      EXPECT_NE(manifest.find(r.file + "," + file_sha256((a / r.file).string())), std::string::npos);
    }
  }
}

TEST(DatasetFiles, CsvReadsBackAsTheSimulatedDoubles) {
  const fs::path dir = testing::scratch("csv_readback");
  const Grid g = small_grid(Format::csv);
  run_dataset(g, options(dir, 2));
  EXPECT_NE(testing::read_all(dir / "columns.json").find("\"key\": \"sp_production\""), std::string::npos);
  for (const GridRun& r : expand_grid(g)) {
    const testing::Csv c = testing::read_csv(dir / r.file);
    const auto rows = library_rows(r);
    // The sizes are asserted before any indexing, here and for each row, so a short file fails the
    // test instead of being read past its end.
    ASSERT_EQ(c.rows.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(c.rows[i].size(), rows[i].size());
      // Bit equality through text asks the writer for enough digits: a double can need 17
      // significant ones to come back unchanged.
      for (size_t j = 0; j < rows[i].size(); ++j) ASSERT_TRUE(same_bits(c.rows[i][j], rows[i][j]));
    }
  }
}

// One dataset of the HDF5 file, read with the C API.
std::vector<double> read_h5(hid_t file, const char* name, hsize_t& rows, hsize_t& cols) {
  // Takes datasets of one or two dimensions, as dims has room for two. Returns the values row
  // after row, so element (i, j) is v[i * cols + j], and reports the shape through rows and cols.
  const hid_t set = H5Dopen2(file, name, H5P_DEFAULT);
  const hid_t space = H5Dget_space(set);
  // With one dimension the library fills in dims[0] only, and the column count is then taken as 1.
  hsize_t dims[2] = {0, 1};
  const int rank = H5Sget_simple_extent_dims(space, dims, nullptr);
  rows = dims[0];
  cols = rank == 2 ? dims[1] : 1;
  std::vector<double> v(size_t(rows * cols));
  H5Dread(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
  // Each identifier opened here is closed here. HDF5 keeps a file open after H5Fclose for as long
  // as objects in it are still open.
  H5Sclose(space);
  H5Dclose(set);
  return v;
}

TEST(DatasetFiles, Hdf5ReadsBackAsTheSimulatedDoubles) {
  const fs::path dir = testing::scratch("hdf5_readback");
  const Grid g = small_grid(Format::hdf5);
  run_dataset(g, options(dir, 3));
  for (const GridRun& r : expand_grid(g)) {
    const auto rows = library_rows(r);
    MemorySink layout_only;
    const hid_t file = H5Fopen((dir / r.file).string().c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    hsize_t n = 0, cols = 0;
    const std::vector<double> time = read_h5(file, "time_h", n, cols);
    ASSERT_EQ(n, rows.size());
    // Time is a dataset of its own in the file but column 0 of a simulated row.
    for (size_t i = 0; i < n; ++i) ASSERT_TRUE(same_bits(time[i], rows[i][0]));
    const Layout l = make_layout(r.scenario.record, true);
    // Every recorded group is a separate two-dimensional dataset under its group name. In the
    // simulated row the groups lie side by side, so column j of a group is found at gl.offset + j.
    for (const GroupLayout& gl : l.groups) {
      const std::vector<double> v = read_h5(file, group_name(gl.group), n, cols);
      ASSERT_EQ(cols, gl.columns.size());
      for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < cols; ++j)
          ASSERT_TRUE(same_bits(v[i * cols + j], rows[i][size_t(gl.offset) + j])) << group_name(gl.group);
    }
    // Starts at a value no run has (the faults are 0, 6 and 13), so a read that fails cannot pass
    // as fault 0.
    double fault = -1;
    const hid_t a = H5Aopen(file, "fault", H5P_DEFAULT);
    H5Aread(a, H5T_NATIVE_DOUBLE, &fault);
    H5Aclose(a);
    EXPECT_EQ(fault, r.meta.fault);
    H5Fclose(file);
  }
}

// The file writing processes of a threaded HDF5 dataset are forked while
// another thread of the process may be inside HDF5 (here: a dataset of runs
// too long to hold, written as they are simulated). A process forked at
// such a moment would wait on HDF5's lock for ever; the datasets made
// meanwhile must finish, with the same bytes as on one thread.
TEST(DatasetFiles, Hdf5WritingProcessesStartWhileAnotherThreadWritesHdf5) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator has its own lock, which a fork does not wait for: "
                  "a process forked while another thread allocates waits on it for ever";
#endif
  Grid streamed = grid_from_toml(R"(
[base]
hours = 12
sample_s = 1
record = ["meas", "mv", "state", "clean", "disturbances", "setpoints", "labels"]
[axes]
seeds = [1, 2]
)", "streamed.toml");
  streamed.format = Format::hdf5;
  ASSERT_FALSE(runs_are_held(streamed));
  const Grid held = small_grid(Format::hdf5);
  ASSERT_TRUE(runs_are_held(held));
  const fs::path one = testing::scratch("forks_one");
  run_dataset(held, options(one, 1));

  std::atomic<bool> done{false};
  std::thread writer([&] {
    const fs::path out = testing::scratch("forks_streamed");
    for (int round = 0; !done; ++round) {
      DatasetOptions o = options(out, 2);
      o.force = true;
      o.cancel = &done;
      try {
        run_dataset(streamed, o);
      } catch (const Cancelled&) {
      }
    }
  });
  for (int round = 0; round < 12; ++round) {
    const fs::path out = testing::scratch("forks_" + std::to_string(round));
    run_dataset(held, options(out, 3));
    EXPECT_EQ(testing::read_all(out / "manifest.csv"), testing::read_all(one / "manifest.csv")) << round;
  }
  done = true;
  writer.join();
}

TEST(DatasetFolder, ADifferentDatasetNeedsForce) {
  const fs::path dir = testing::scratch("different");
  run_dataset(small_grid(Format::csv), options(dir, 2));
  const std::string before = testing::read_all(dir / "manifest.csv");
  // The refusal has to come before anything is touched: the manifest keeps its bytes and the CSV
  // runs stay.
  EXPECT_THROW(run_dataset(small_grid(Format::hdf5), options(dir, 2)), NeedsForce);
  EXPECT_EQ(testing::read_all(dir / "manifest.csv"), before);
  EXPECT_TRUE(fs::exists(dir / "run_00001.csv"));
  DatasetOptions forced = options(dir, 2);
  forced.force = true;
  // With force the folder changes hands completely. The CSV runs must go, or the folder would hold
  // run files its new manifest does not list.
  run_dataset(small_grid(Format::hdf5), forced);
  EXPECT_FALSE(fs::exists(dir / "run_00001.csv"));
  EXPECT_TRUE(fs::exists(dir / "run_00001.h5"));
}

// A folder begun by a build that wrote another run-file layout is another
// dataset: resuming it would mix two layouts in one folder.
TEST(DatasetFolder, AnOlderRunFileLayoutIsNotResumed) {
  const fs::path dir = testing::scratch("older_layout");
  run_dataset(small_grid(Format::hdf5), options(dir, 2));
  std::string identity = testing::read_all(dir / "dataset.txt");
  const std::string line = "run file layout " + std::to_string(kRunFileLayout) + "\n";
  const size_t at = identity.find(line);
  // Fatal, because replace() below throws if it is given npos as the position.
  ASSERT_NE(at, std::string::npos) << identity;
  identity.replace(at, line.size(), "run file layout " + std::to_string(kRunFileLayout - 1) + "\n");
  // Only the layout number in dataset.txt has changed; the run files and the grid still match. The
  // refusal therefore has to come from that one line, and it must leave the edited file as it
  // found it.
  std::ofstream(dir / "dataset.txt", std::ios::binary) << identity;
  EXPECT_THROW(run_dataset(small_grid(Format::hdf5), options(dir, 2)), NeedsForce);
  EXPECT_EQ(testing::read_all(dir / "dataset.txt"), identity);
}

TEST(DatasetFolder, TooLargeNeedsForceAndWritesNothing) {
  // The test creates only the parent at most and never "out" itself, so a missing folder
  // afterwards shows that the size was checked before anything was created.
  const fs::path dir = testing::scratch("too_large") / "out";
  DatasetOptions o = options(dir, 1);
  o.max_bytes = 1000;
  try {
    run_dataset(small_grid(Format::hdf5), o);
    ADD_FAILURE() << "accepted";
  } catch (const NeedsForce& e) {
    EXPECT_NE(std::string(e.what()).find("GB"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(dir));
}

TEST(DatasetFolder, RerunKeepsFinishedRunsAndRedoesDamagedOnes) {
  const fs::path dir = testing::scratch("rerun");
  const Grid g = small_grid(Format::hdf5);
  run_dataset(g, options(dir, 2));
  const std::string manifest = testing::read_all(dir / "manifest.csv");
  // Kept to show that the remade run is the same file again. That holds only if the files carry
  // nothing that changes from one run to the next, such as the time of writing.
  const std::string good = testing::read_all(dir / "run_00002.h5");
  { std::ofstream(dir / "run_00002.h5", std::ios::binary | std::ios::app) << "x"; }  // damaged
  fs::remove(dir / "run_00004.h5");                                                 // lost
  const DatasetResult r = run_dataset(g, options(dir, 2));
  // Run 2 is one byte too long and run 4 is gone, so 4 of the 6 runs are kept and 2 are made.
  // Checking that a file exists would have found only the missing one.
  EXPECT_EQ(r.kept, r.runs - 2);
  EXPECT_EQ(r.made, 2);
  EXPECT_EQ(testing::read_all(dir / "run_00002.h5"), good);
  EXPECT_EQ(testing::read_all(dir / "manifest.csv"), manifest);
}

}  // namespace
}  // namespace plantsim

namespace plantsim {
namespace {

namespace fs = std::filesystem;

// Goes into subfolders, so the records under .runs count as well as the run files, the manifest
// and the other files beside them.
std::uint64_t folder_bytes(const fs::path& dir) {
  std::uint64_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) bytes += e.file_size();
  return bytes;
}

TEST(DatasetFolder, SizeEstimateBoundsWhatEveryFormatWrites) {
  // 4321 rows: more than one HDF5 chunk of 4096, the second stored whole.
  for (Format f : {Format::csv, Format::hdf5, Format::mat}) {
    // 1.2 h at 1 s is 4320 intervals and 4321 rows. The second chunk holds only 225 of them but
    // takes the room of 4096, which an estimate from the row count alone would miss.
    Grid g = grid_from_toml("[base]\nhours = 1.2\nsample_s = 1\n"
                            "record = [\"meas\", \"mv\", \"state\", \"clean\", \"disturbances\", \"setpoints\"]\n"
                            "[axes]\nseeds = [3]\n", "bound.toml");
    g.format = f;
    const fs::path dir = testing::scratch(std::string("bound_") + format_name(f));
    // Files left from an earlier run of the test would be added to the sum.
    fs::remove_all(dir);
    DatasetOptions o;
    o.out = dir.string();
    run_dataset(g, o);
    EXPECT_LE(folder_bytes(dir), estimated_bytes(g)) << format_name(f);
  }
}

// Two short runs, one per seed: 0.05 h is 180 s, or three 60 s intervals. Each call parses the
// same text, so grids from separate calls count as the same dataset and a second run_dataset
// resumes the first.
Grid two_run_grid() {
  return grid_from_toml("format = \"csv\"\n[base]\nhours = 0.05\nsample_s = 60\n[axes]\nseeds = [1, 2]\n",
                        "two.toml");
}

// One job, so the runs are made one after another; the tests that cancel from the progress
// callback count on work being left at that point.
DatasetOptions at(const fs::path& dir) {
  DatasetOptions o;
  o.out = dir.string();
  o.jobs = 1;
  return o;
}

TEST(DatasetFolder, AnEditedRecordIsFoundAndItsRunRemade) {
  const fs::path dir = testing::scratch("edited_record");
  fs::remove_all(dir);
  run_dataset(two_run_grid(), at(dir));
  const std::string manifest = testing::read_all(dir / "manifest.csv");
  const fs::path rec = dir / ".runs" / "run_00002.csv.rec";
  std::string text = testing::read_all(rec);
  // Turns one false field of run 2's record into true and leaves its run file alone. The file
  // still matches its contents, so the edit must be noticed in the record itself.
  const size_t pos = text.find(",false,");
  ASSERT_NE(pos, std::string::npos) << text;
  text.replace(pos, 7, ",true,");
  std::ofstream(rec, std::ios::binary) << text;
  const DatasetResult r = run_dataset(two_run_grid(), at(dir));
  EXPECT_EQ(r.made, 1);
  // The manifest comes out as it was before the edit, so the altered field did not reach it.
  EXPECT_EQ(testing::read_all(dir / "manifest.csv"), manifest);
}

// A record names the build that made its run: a record of the older
// format (no build line) or of another build is not kept, its run is made
// again once, and the folder is then the bytes a fresh dataset has.
TEST(DatasetFolder, ARecordOfAnotherBuildOrTheOlderFormatIsRemadeOnce) {
  const fs::path dir = testing::scratch("build_records");
  const fs::path rec = dir / ".runs" / "run_00002.csv.rec";
  auto sha = [&](const std::string& text) {
    std::ofstream(dir / "text", std::ios::binary) << text;
    const std::string s = file_sha256((dir / "text").string());
    fs::remove(dir / "text");
    return s;
  };
  for (bool older : {true, false}) {
    SCOPED_TRACE(older ? "older format" : "another build");
    fs::remove_all(dir);
    run_dataset(two_run_grid(), at(dir));
    const std::string manifest = testing::read_all(dir / "manifest.csv");
    const std::string record = testing::read_all(rec);
    const std::string line = record.substr(0, record.find('\n'));
    ASSERT_NE(record.find("\nbuild "), std::string::npos) << record;
    const std::string body = older ? line + "\n" : line + "\nbuild 0123456789abcdef\n";
    std::ofstream(rec, std::ios::binary) << body + sha(older ? line : body) + "\n";
    EXPECT_EQ(run_dataset(two_run_grid(), at(dir)).made, 1);
    EXPECT_EQ(testing::read_all(rec), record);
    EXPECT_EQ(testing::read_all(dir / "manifest.csv"), manifest);
    EXPECT_EQ(run_dataset(two_run_grid(), at(dir)).made, 0);
  }
}

// A record whose line was edited and its checksum made again (it names
// another seed, or another run id, beside the same file and checksum) is
// not that run's: the run is made again and the manifest is as before.
TEST(DatasetFolder, ARecordNamingOtherGridValuesIsNotKeptThoughItsChecksumFits) {
  const fs::path dir = testing::scratch("resealed_record");
  const fs::path rec = dir / ".runs" / "run_00002.csv.rec";
  for (const auto& [from, to] : {std::pair{"2,0,,2,", "2,0,,7,"}, std::pair{"2,0,,2,", "1,0,,2,"}}) {
    SCOPED_TRACE(to);
    fs::remove_all(dir);
    run_dataset(two_run_grid(), at(dir));
    const std::string manifest = testing::read_all(dir / "manifest.csv");
    const std::string record = testing::read_all(rec);
    ASSERT_EQ(record.rfind(from, 0), 0u) << record;
    std::string body = record.substr(0, record.rfind('\n', record.size() - 2) + 1);
    body.replace(0, std::strlen(from), to);
    std::ofstream(dir / "body", std::ios::binary) << body;
    const std::string sha = file_sha256((dir / "body").string());
    fs::remove(dir / "body");
    std::ofstream(rec, std::ios::binary) << body + sha + "\n";
    EXPECT_EQ(run_dataset(two_run_grid(), at(dir)).made, 1);
    EXPECT_EQ(testing::read_all(rec), record);
    EXPECT_EQ(testing::read_all(dir / "manifest.csv"), manifest);
  }
}

// A run sent back by a worker is kept only when its file and record are
// that run's: another run's bytes offered as it are refused and leave
// nothing behind; the run's own are kept, and the final step takes them.
TEST(DatasetFolder, AnAdoptedRunIsKeptOnlyWhenItIsThatRun) {
  const Grid g = two_run_grid();
  const fs::path made = testing::scratch("adopted_made"), dir = testing::scratch("adopted");
  fs::remove_all(made);
  fs::remove_all(dir);
  run_dataset(g, at(made));
  auto file = [&](int i) { return testing::read_all(made / grid_run(g, i).file); };
  auto record = [&](int i) { return testing::read_all(made / ".runs" / (grid_run(g, i).file + ".rec")); };
  DatasetLease lease(g, at(dir));
  const struct {
    const char* what;
    std::string bytes, rec;
  } foreign[] = {{"run 2 as run 1", file(1), record(1)},
                 {"run 2's file with run 1's record", file(1), record(0)},
                 {"run 1's file with an empty record", file(0), ""}};
  for (const auto& f : foreign) {
    SCOPED_TRACE(f.what);
    try {
      adopt_dataset_run(g, lease, 0, f.bytes, f.rec);
      ADD_FAILURE() << "kept";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("run 1 (run_00001.csv)"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(dir / "run_00001.csv"));
    EXPECT_FALSE(fs::exists(dir / ".runs" / "run_00001.csv.rec"));
  }
  adopt_dataset_run(g, lease, 0, file(0), record(0));
  adopt_dataset_run(g, lease, 1, file(1), record(1));
  EXPECT_EQ(lease.finish(g, at(dir)).kept, 2);
  EXPECT_EQ(testing::read_all(dir / "manifest.csv"), testing::read_all(made / "manifest.csv"));
}

// The final step of runs made elsewhere makes none: a missing run is named
// and the folder keeps no manifest.
TEST(DatasetFolder, TheFinalStepOfALeaseRefusesMissingRunsAndMakesNone) {
  const fs::path dir = testing::scratch("lease_missing");
  fs::remove_all(dir);
  const Grid g = two_run_grid();
  DatasetLease lease(g, at(dir));
  EXPECT_EQ(lease.to_make().size(), 2u);
  EXPECT_NE(testing::read_all(dir / ".lock").find("epoch " + lease.epoch()), std::string::npos);
  EXPECT_THROW(run_dataset(g, at(dir)), std::invalid_argument);  // held for the whole call
  make_leased_run(g, dir.string(), 0, lease.epoch());
  // A second execution of a finished run (Dask runs a task again) keeps the
  // first one's file and record and leaves nothing of its own.
  const std::string first = testing::read_all(dir / "run_00001.csv");
  const std::string record = testing::read_all(dir / ".runs" / "run_00001.csv.rec");
  make_leased_run(g, dir.string(), 0, lease.epoch());
  EXPECT_EQ(testing::read_all(dir / "run_00001.csv"), first);
  EXPECT_EQ(testing::read_all(dir / ".runs" / "run_00001.csv.rec"), record);
  for (const auto& e : fs::recursive_directory_iterator(dir))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  EXPECT_THROW(make_leased_run(g, dir.string(), 1, "another"), LeaseLost);
  try {
    lease.finish(g, at(dir));
    ADD_FAILURE() << "a missing run was not refused";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("run_00002.csv"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(dir / "run_00002.csv"));
  EXPECT_FALSE(fs::exists(dir / "manifest.csv"));
  make_leased_run(g, dir.string(), 1, lease.epoch());
  EXPECT_EQ(lease.finish(g, at(dir)).kept, 2);
}

// Missing runs are named up to five, the rest counted: with seven missing,
// the first five and "2 more".
TEST(DatasetFolder, TheFinalStepNamesTheFirstFiveMissingRunsAndCountsTheRest) {
  const fs::path dir = testing::scratch("lease_seven_missing");
  fs::remove_all(dir);
  const Grid g = grid_from_toml("format = \"csv\"\n[base]\nhours = 0.01\nsample_s = 36\n[axes]\nseed_count = 8\n",
                                "eight.toml");
  DatasetLease lease(g, at(dir));
  make_leased_run(g, dir.string(), 2, lease.epoch());
  try {
    lease.finish(g, at(dir));
    ADD_FAILURE() << "missing runs were not refused";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(": 7 runs were not made"), std::string::npos) << what;
    EXPECT_NE(what.find("(run_00001.csv, run_00002.csv, run_00004.csv, run_00005.csv, run_00006.csv and 2 more)"),
              std::string::npos)
        << what;
  }
}

// The progress a caller sees: the hours still to simulate and those done
// add up to the runs to make times their length (a resume counts only its
// own), and the last report has them all done.
TEST(DatasetFolder, ProgressCountsTheHoursOfTheRunsToMake) {
  const fs::path dir = testing::scratch("progress_hours");
  fs::remove_all(dir);
  for (const int to_make : {2, 1}) {
    SCOPED_TRACE(std::to_string(to_make) + " runs to make");
    std::vector<DatasetProgress> seen;
    DatasetOptions o = at(dir);
    o.progress = [&](const DatasetProgress& p) { seen.push_back(p); };
    const DatasetResult r = run_dataset(two_run_grid(), o);
    EXPECT_EQ(r.made, to_make);
    ASSERT_FALSE(seen.empty());
    const double hours = 0.05 * to_make;  // two_run_grid: runs of 0.05 h
    for (const DatasetProgress& p : seen) {
      EXPECT_NEAR(p.sim_hours + p.hours_left, hours, 1e-12);
      EXPECT_EQ(p.runs_total, 2);
    }
    EXPECT_EQ(seen.back().runs_done, 2);
    EXPECT_EQ(seen.back().hours_left, 0.0);
    EXPECT_EQ(seen.back().sim_hours, hours);
    fs::remove(dir / "run_00002.csv");
  }
}

// A lease taken away while one of its runs is being made (the call ended,
// another holds the folder): the run is not given its name in the new
// holder's folder, and its temporary file goes. The run is long (about
// 1.8 million steps) so that the lease changes hands while it is made.
TEST(DatasetFolder, ALeaseLostWhileItsRunIsMadeKeepsThatRunOut) {
  const fs::path dir = testing::scratch("lease_lost_midway");
  fs::remove_all(dir);
  const Grid g = grid_from_toml("format = \"csv\"\n[base]\nhours = 500\nsample_s = 3600\n[axes]\nseeds = [1]\n",
                                "long.toml");
  auto temporaries = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".tmp";
    return n;
  };
  auto first = std::make_unique<DatasetLease>(g, at(dir));
  std::atomic<bool> lost{false};
  std::thread worker([&, epoch = first->epoch()] {
    try {
      make_leased_run(g, dir.string(), 0, epoch);
    } catch (const LeaseLost&) {
      lost = true;
    }
  });
  for (int i = 0; i < 10000 && temporaries() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool midway = !fs::exists(dir / "run_00001.csv");
  first.reset();
  DatasetLease second(g, at(dir));
  worker.join();
  if (!midway) GTEST_SKIP() << "the run was made before its lease could be taken away";
  EXPECT_TRUE(lost);
  EXPECT_FALSE(fs::exists(dir / "run_00001.csv"));
  EXPECT_FALSE(fs::exists(dir / ".runs" / "run_00001.csv.rec"));
  EXPECT_EQ(temporaries(), 0);
}

// A resume removes a run's temporary file only when its writer is gone:
// the file of a writer still at work (another execution of the run) stays.
TEST(DatasetFolder, AResumeRemovesOnlyTemporariesWhoseWriterIsGone) {
  const fs::path dir = testing::scratch("live_temporaries");
  fs::remove_all(dir);
  run_dataset(two_run_grid(), at(dir));
  const fs::path live = dir / "run_00002.csv.otherhost.4242.7.tmp";
  const fs::path gone = dir / "run_00002.csv.otherhost.4243.7.tmp";
  const int fd = open_for_writing(live.string());
  std::ofstream(gone) << "left by a writer that died";
  run_dataset(two_run_grid(), at(dir));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_FALSE(fs::exists(gone));
  ::close(fd);
  run_dataset(two_run_grid(), at(dir));
  EXPECT_FALSE(fs::exists(live));
}

TEST(DatasetFolder, NoManifestWhileRunsAreRemade) {
  const fs::path dir = testing::scratch("stale_manifest");
  fs::remove_all(dir);
  run_dataset(two_run_grid(), at(dir));
  // Both runs are removed so that one is still to be made when the first is reported; with a
  // single one gone, the work could finish before the cancel is seen.
  fs::remove(dir / "run_00001.csv");
  fs::remove(dir / "run_00002.csv");
  // Interrupted as soon as the first remade run is reported.
  std::atomic<bool> cancel{false};
  DatasetOptions o = at(dir);
  o.cancel = &cancel;
  // The callback may also be called before any run is done, hence the test of finished. The
  // options hold only a pointer to cancel, which must outlive the call.
  o.progress = [&](const DatasetProgress& p) {
    if (p.finished) cancel = true;
  };
  EXPECT_THROW(run_dataset(two_run_grid(), o), Cancelled);
  // The manifest of the first, complete dataset must be gone too; otherwise it would list a run
  // file that no longer exists.
  EXPECT_FALSE(fs::exists(dir / "manifest.csv"));
}

TEST(DatasetFolder, ForceRemovesOnlyTheDatasetsOwnFiles) {
  const fs::path dir = testing::scratch("force_keeps");
  fs::remove_all(dir);
  fs::create_directories(dir / "run_notes");
  const char* theirs[] = {"run_notes/thesis.txt", "backup.tmp", "run_summary.xlsx", "run_1.csv", "notes.spool"};
  for (const char* name : theirs) std::ofstream(dir / name) << "mine";
  try {
    run_dataset(two_run_grid(), at(dir));
    ADD_FAILURE() << "a folder of other files was written into without --force";
  } catch (const NeedsForce& e) {
    EXPECT_NE(std::string(e.what()).find("--force removes only the files a dataset writes"), std::string::npos)
        << e.what();
  }
  DatasetOptions forced = at(dir);
  forced.force = true;
  run_dataset(two_run_grid(), forced);
  Grid other = two_run_grid();
  other.format = Format::mat;
  run_dataset(other, forced);  // replaces the CSV dataset
  for (const char* name : theirs) EXPECT_EQ(testing::read_all(dir / name), "mine") << name;
  EXPECT_FALSE(fs::exists(dir / "run_00001.csv"));
  EXPECT_FALSE(fs::exists(dir / "columns.json"));  // the CSV dataset's sidecar went with it
  EXPECT_TRUE(fs::exists(dir / "run_00001.mat"));
}

TEST(DatasetFolder, ASecondRunnerIsRefusedAtOnceNamingTheHolder) {
  const fs::path dir = testing::scratch("locked");
  fs::remove_all(dir);
  std::atomic<bool> cancel{false};
  std::string refusal;
  DatasetOptions o = at(dir);
  o.cancel = &cancel;
  // While the first runner holds the folder, a second one tries it.
  o.progress = [&](const DatasetProgress&) {
    // The callback can be called again before the outer run stops; the attempt is made once only.
    if (cancel) return;
    try {
      // Runs inside the outer call's callback, in the same process and while the folder is held.
      // The lock therefore has to refuse its own process too, and at once, since waiting would
      // never end: the holder cannot go on until this returns.
      run_dataset(two_run_grid(), at(dir));
    } catch (const std::invalid_argument& e) {
      refusal = e.what();
    }
    cancel = true;
  };
  EXPECT_THROW(run_dataset(two_run_grid(), o), Cancelled);
  // Both runners live in this process, so the holder named in the message is the test's own
  // process id.
  EXPECT_NE(refusal.find("in use by another dataset runner (process " + std::to_string(getpid()) + ")"),
            std::string::npos)
      << refusal;
  // The outer run left by an exception, and the folder must be free again all the same.
  EXPECT_EQ(run_dataset(two_run_grid(), at(dir)).runs, 2);  // released
}

// A name of the folder made a symbolic link to a file outside (or to no
// file): the runner never writes through it. The lock, the records folder,
// a record and a run file are refused; the files written whole replace the
// link; the target outside is never touched nor created.
TEST(DatasetFolder, ALinkInTheFolderIsNeverFollowed) {
  struct LinkCase {
    const char* name;  // in the folder
    bool finished;     // made in a finished dataset (a resume), else in an empty folder
    bool refused;
  };
  const LinkCase cases[] = {
      {".lock", false, true},
      {".runs", true, true},
      {".runs/run_00001.csv.rec", true, true},
      {"run_00001.csv", true, true},
      {"manifest.csv", true, false},
      {"columns.json", true, false},
      {"run_00002.csv.tmp", true, false},
      {".runs/run_00002.csv.rec.tmp", true, false},
  };
  const fs::path root = testing::scratch("links");
  for (const LinkCase& c : cases)
    for (bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (dangling ? ", dangling" : ""));
      fs::remove_all(root);
      const fs::path dir = root / "d", outside = root / "outside";
      fs::create_directories(dir);
      if (c.finished) {
        run_dataset(two_run_grid(), at(dir));
        fs::remove(dir / "run_00002.csv");  // so that the resume writes a run, a record and the manifest
      }
      const bool folder = std::string(c.name) == ".runs";
      if (!dangling) {
        if (folder) {
          fs::create_directories(outside);
          std::ofstream(outside / "x.tmp") << "theirs";
        } else {
          std::ofstream(outside) << "theirs";
        }
      }
      fs::remove_all(dir / c.name);
      fs::create_symlink(outside, dir / c.name);
      if (c.refused) {
        try {
          run_dataset(two_run_grid(), at(dir));
          ADD_FAILURE() << "a link was taken for a file of the folder";
        } catch (const std::invalid_argument& e) {
          const std::string last = fs::path(c.name).filename().string();
          EXPECT_NE(std::string(e.what()).find(last), std::string::npos) << e.what();
        }
      } else {
        run_dataset(two_run_grid(), at(dir));
        EXPECT_TRUE(!fs::exists(fs::symlink_status(dir / c.name)) || fs::is_regular_file(fs::symlink_status(dir / c.name)));
      }
      if (dangling)
        EXPECT_FALSE(fs::exists(outside));
      else
        EXPECT_EQ(testing::read_all(folder ? outside / "x.tmp" : outside), "theirs");
    }
}

// Another run's file and record copied over a run's, or two runs swapped:
// a record is kept only for its own run, and the manifest lists every run
// once, in order, as a dataset made at once does.
TEST(DatasetFolder, AResumeKeepsOnlyEachRunsOwnRecord) {
  const Grid g = grid_from_toml("format = \"csv\"\n[base]\nhours = 0.05\nsample_s = 60\n[axes]\nseeds = [1, 2, 3]\n",
                                "three.toml");
  const fs::path dir = testing::scratch("foreign_records");
  auto file = [&](int run) { return dir / ("run_0000" + std::to_string(run) + ".csv"); };
  auto record = [&](int run) { return dir / ".runs" / ("run_0000" + std::to_string(run) + ".csv.rec"); };
  struct Move {
    const char* what;
    std::vector<std::pair<int, int>> copies;  // (from, to), done in order through a spare name
    int remade;
  };
  const Move moves[] = {{"run 2 copied over run 1", {{2, 1}}, 1},
                        {"runs 1 and 3 swapped", {{1, 0}, {3, 1}, {0, 3}}, 2}};
  for (const Move& m : moves) {
    SCOPED_TRACE(m.what);
    fs::remove_all(dir);
    run_dataset(g, at(dir));
    const std::string manifest = testing::read_all(dir / "manifest.csv");
    for (auto [from, to] : m.copies) {
      fs::copy_file(file(from), file(to), fs::copy_options::overwrite_existing);
      fs::copy_file(record(from), record(to), fs::copy_options::overwrite_existing);
    }
    fs::remove(file(0));
    fs::remove(record(0));
    fs::remove(dir / "manifest.csv");
    const DatasetResult r = run_dataset(g, at(dir));
    EXPECT_EQ(r.made, m.remade);
    EXPECT_EQ(testing::read_all(dir / "manifest.csv"), manifest);
  }
}

// Two writers of one file at once, in every format: the second is refused
// before it writes a byte, naming the file, and the first one's file is
// the same bytes as a file written alone.
TEST(WriterClaims, ASecondWriterOfOneNameIsRefusedAndTheFirstIsWhole) {
  const GridRun run = grid_run(small_grid(Format::csv), 1);
  auto write = [&](Format f, const fs::path& path, bool with_a_rival) {
    std::unique_ptr<RunWriter> w = make_writer(f, path.string(), planned_rows(run.scenario));
    bool tried = !with_a_rival;
    RunResult r = run_scenario(run.scenario, w.get(), [&](long, long) {
      if (tried) return;
      tried = true;
      // The writers of the runner and the server, and of the command's other files.
      try {
        make_writer(f, path.string(), 1);
        ADD_FAILURE() << "a second writer of " << path << " was let in";
      } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
      }
      try {
        write_file_atomically(path.string().substr(0, path.string().size() - 4), "rival");
        ADD_FAILURE() << "a second writer of " << path << " was let in";
      } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("being written by another writer"), std::string::npos) << e.what();
      }
    });
    EXPECT_TRUE(tried);
    RunMeta m = run.meta;
    m.result = r;
    m.scenario = run.scenario;
    w->finish(m);
  };
  for (Format f : {Format::csv, Format::hdf5, Format::mat}) {
    SCOPED_TRACE(format_name(f));
    const fs::path dir = testing::scratch(std::string("claims_") + format_name(f));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string ext = format_extension(f);
    write(f, dir / ("alone" + ext + ".tmp"), false);
    write(f, dir / ("rivals" + ext + ".tmp"), true);
    EXPECT_EQ(testing::read_all(dir / ("rivals" + ext + ".tmp")), testing::read_all(dir / ("alone" + ext + ".tmp")));
    EXPECT_FALSE(fs::exists(dir / ("rivals" + ext)));
  }
}

// A binary writer's file removed or replaced under its name while it is
// written: finish refuses it, naming the file, rather than report a file
// made that is not there (or is another's).
TEST(WriterClaims, AFileTakenFromUnderItsWriterIsRefusedAtTheEnd) {
  const GridRun run = grid_run(small_grid(Format::csv), 1);
  for (Format f : {Format::csv, Format::hdf5, Format::mat}) {
    for (bool replaced : {false, true}) {
      SCOPED_TRACE(std::string(format_name(f)) + (replaced ? ", replaced" : ", removed"));
      const fs::path dir = testing::scratch(std::string("taken_") + format_name(f));
      fs::remove_all(dir);
      fs::create_directories(dir);
      const fs::path path = dir / (std::string("run") + format_extension(f) + ".tmp");
      std::unique_ptr<RunWriter> w = make_writer(f, path.string(), planned_rows(run.scenario));
      RunMeta m = run.meta;
      m.result = run_scenario(run.scenario, w.get());
      m.scenario = run.scenario;
      fs::rename(path, dir / "moved");
      if (replaced) std::ofstream(path) << "another file";
      try {
        w->finish(m);
        ADD_FAILURE() << "a file taken from its writer was finished";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path.string() + ": the file was replaced or removed"), std::string::npos)
            << e.what();
      }
      if (replaced)
        EXPECT_EQ(testing::read_all(path), "another file");  // untouched
      else
        EXPECT_FALSE(fs::exists(path));  // nor made again
    }
  }
}

// A dataset that cannot fit in the free space of its filesystem is not
// begun, whatever --max-size allows: the message gives both sizes. (About
// 10^15 bytes: more than any filesystem a test runs on has free.)
TEST(DatasetFolder, ADatasetLargerThanTheDiskIsNotBegun) {
  const Grid g = grid_from_toml("format = \"mat\"\n[base]\nhours = 100000\nsample_s = 1\n"
                                "record = [\"meas\", \"mv\", \"state\"]\n[axes]\nseed_count = 4000\n",
                                "huge.toml");
  const fs::path dir = testing::scratch("larger_than_the_disk");
  fs::remove_all(dir);
  DatasetOptions o = at(dir);
  o.max_bytes = std::numeric_limits<std::uint64_t>::max();
  std::atomic<bool> begun{false};  // a runner that begins anyway is stopped at its first report
  o.cancel = &begun;
  o.progress = [&](const DatasetProgress&) { begun = true; };
  try {
    run_dataset(g, o);
    ADD_FAILURE() << "begun";
  } catch (const std::invalid_argument& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(std::to_string(estimated_bytes(g)) + " bytes"), std::string::npos) << what;
    EXPECT_NE(what.find(" bytes) free on its filesystem"), std::string::npos) << what;
  }
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), ".lock");
}

// A progress callback that throws ends the runner with its exception once
// the runs under way are finished (no thread is left running, no
// temporary file left), and the same call resumes the folder.
TEST(DatasetFolder, AProgressCallbackThatThrowsEndsTheRunnerCleanly) {
  const fs::path dir = testing::scratch("throwing_progress");
  const fs::path whole = testing::scratch("throwing_progress_whole");
  const Grid g = small_grid(Format::csv);
  run_dataset(g, options(whole, 2));
  DatasetOptions o = options(dir, 3);
  o.progress = [](const DatasetProgress& p) {
    if (p.finished) throw std::logic_error("the callback's own error");
  };
  EXPECT_THROW(run_dataset(g, o), std::logic_error);
  for (const auto& e : fs::recursive_directory_iterator(dir))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  EXPECT_EQ(run_dataset(g, options(dir, 3)).runs, 6);
  EXPECT_EQ(testing::read_all(dir / "manifest.csv"), testing::read_all(whole / "manifest.csv"));
}

TEST(DatasetFolder, AGridTooLargeIsRefusedFromItsCountsAlone) {
  // 21 x 1,000,000 runs: refused while reading, before anything is expanded.
  const std::string text = "[base]\nhours = 1\n[axes]\nfaults = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, "
                           "13, 14, 15, 16, 17, 18, 19, 20, 1]\nonsets_h = [0.5]\nseed_count = 1000000\n";
  try {
    grid_from_toml(text, "big.toml");
    ADD_FAILURE() << "accepted";
  } catch (const InputError& e) {
    // seed_count alone reaches the limit of 1000000, so it is the list of faults that takes the
    // grid over it, and the error names that axis.
    EXPECT_EQ(e.key(), "axes.faults");
    EXPECT_NE(std::string(e.what()).find("at most 1000000"), std::string::npos) << e.what();
  }
}

// HDF5 runs of the runner are simulated into memory and written afterwards,
// one writer at a time: the files are the bytes a writer fed as the run
// goes makes, on any number of threads.
TEST(DatasetFolder, HeldHdf5RunsAreTheBytesOfRunsWrittenAsTheyGo) {
  const Grid g = small_grid(Format::hdf5);
  ASSERT_TRUE(runs_are_held(g));
  const fs::path dir = testing::scratch("held_runs");
  fs::remove_all(dir);
  DatasetOptions o = at(dir);
  o.jobs = 3;
  run_dataset(g, o);
  for (int i = 0; i < grid_run_count(g); ++i) {
    const GridRun run = grid_run(g, i);
    const fs::path alone = dir.parent_path() / "held_runs_alone.h5";
    fs::remove(alone);
    {
      std::unique_ptr<RunWriter> w = make_writer(Format::hdf5, alone.string(), planned_rows(run.scenario));
      RunMeta m = run.meta;
      m.result = run_scenario(run.scenario, w.get());
      m.scenario = run.scenario;
      w->finish(m);
    }
    EXPECT_EQ(testing::read_all(dir / run.file), testing::read_all(alone)) << run.file;
  }
}

// A grid whose runs end at different steps: open loop, two faults trip
// it within the hour, the run without fault does not.
Grid tripping_grid(Format f) {
  Grid g = grid_from_toml(R"(
format = "csv"
[base]
closed_loop = false
hours = 1
sample_s = 50
[axes]
faults = [0, 1, 6]
onsets_h = [0.1, 0.3]
seeds = [3, 8]
)", "tripping.toml");
  g.format = f;
  return g;
}

// A cluster task's runs, made together (make_dataset_runs), are the bytes
// of each run made alone, file and record.
TEST(DatasetFiles, RunsMadeTogetherAreTheBytesOfEachRunMadeAlone) {
  for (Format f : {Format::csv, Format::hdf5, Format::mat}) {
    SCOPED_TRACE(format_name(f));
    const Grid g = tripping_grid(f);
    const fs::path alone = testing::scratch(std::string("alone_") + format_name(f));
    const fs::path together = testing::scratch(std::string("together_") + format_name(f));
    fs::create_directories(alone / ".runs");
    fs::create_directories(together / ".runs");
    std::vector<int> all;
    for (int i = 0; i < grid_run_count(g); ++i) {
      make_dataset_run(g, alone.string(), i);
      all.push_back(i);
    }
    make_dataset_runs(g, together.string(), all, "");
    int tripped = 0;
    for (const GridRun& r : expand_grid(g)) {
      const std::string record = testing::read_all(together / ".runs" / (r.file + ".rec"));
      EXPECT_EQ(testing::read_all(together / r.file), testing::read_all(alone / r.file)) << r.file;
      EXPECT_EQ(record, testing::read_all(alone / ".runs" / (r.file + ".rec"))) << r.file;
      tripped += record.find(",true,") != std::string::npos ? 1 : 0;
    }
    EXPECT_GT(tripped, 0);
    EXPECT_LT(tripped, grid_run_count(g));
  }
}

// The first run that fails is thrown naming its index once the others
// under way are made; a lost lease is thrown as such, before any run.
TEST(DatasetFolder, RunsMadeTogetherThrowTheFirstFailureAndMakeTheOthers) {
  const Grid g = tripping_grid(Format::csv);
  const fs::path dir = testing::scratch("together_failing");
  fs::create_directories(dir / ".runs");
  const std::vector<GridRun> runs = expand_grid(g);
  fs::create_directories(dir / runs[2].file);  // a folder where run 3's file goes: it cannot take its name
  try {
    make_dataset_runs(g, dir.string(), {0, 1, 2, 3, 4}, "");
    ADD_FAILURE() << "no throw";
  } catch (const DatasetRunFailed& e) {
    EXPECT_EQ(e.index(), 2);
    EXPECT_NE(std::string(e.what()).find(runs[2].file), std::string::npos) << e.what();
  }
  for (int i : {0, 1, 3, 4}) EXPECT_TRUE(fs::is_regular_file(dir / ".runs" / (runs[size_t(i)].file + ".rec"))) << i;
  EXPECT_FALSE(fs::exists(dir / ".runs" / (runs[2].file + ".rec")));
  EXPECT_THROW(make_dataset_runs(g, dir.string(), {5}, std::string(32, '0')), LeaseLost);
  EXPECT_FALSE(fs::exists(dir / runs[5].file));
  EXPECT_THROW(make_dataset_runs(g, dir.string(), {0, 99}, ""), std::out_of_range);
}

// The HDF5 run files keep their bytes: the SHA-256 of each file of two
// grids as the writer made them before their images were made in memory
// (closed loop with every group; open loop, tripping, the first run in two
// chunks of rows, the second of them cut), made on three threads.
TEST(DatasetFiles, Hdf5RunFilesKeepTheirStoredDigests) {
  const std::vector<std::pair<Grid, std::vector<std::string>>> grids = {
      {small_grid(Format::hdf5),
       {"7c4ebd8c6db210f19773f6feff246d3be1e49529b7f7d10d1834f7a53e4134ba",
        "097813e2745d08165f61384d7d1942b9bdd874eabce6e3c4291cec6850d54813",
        "50e9272760fb5f648fdf8b4090a71b4213a687bfdef700dc1b45c1da1abb21fe",
        "9c01642124f2170fd8a27f5bdefa4c59204b2c805d14fc04aa953cc8460963a7",
        "954caee05b03b0290d957b12090b7c4106ed5c5d612b5ceac1181a6c273de016",
        "2cbd5f3be43813ac7e6f1ac78adc1d32e0f86c64cd2d98b1f1bb197129949532"}},
      {grid_from_toml(R"(format = "hdf5"
[base]
hours = 4.5
sample_s = 3
closed_loop = false
record = ["meas", "mv", "state"]
[axes]
faults = [0, 1]
onsets_h = [1]
seeds = [5]
)", "trip.toml"),
       {"020b462995973a48e62995be6968f6dbe3e09f78688778eb9b3b4abfc6a9177e",
        "1f8235716e3edeb34f5a6839d682a0330279b4db7bfc2e401ff92a561e27a8d9"}}};
  for (size_t k = 0; k < grids.size(); ++k) {
    const Grid& g = grids[k].first;
    ASSERT_TRUE(runs_are_held(g));
    const fs::path dir = testing::scratch("stored_digests_" + std::to_string(k));
    fs::remove_all(dir);
    DatasetOptions o = at(dir);
    o.jobs = 3;
    run_dataset(g, o);
    for (int i = 0; i < grid_run_count(g); ++i)
      EXPECT_EQ(file_sha256((dir / grid_run(g, i).file).string()), grids[k].second[size_t(i)]) << k << ", run " << i + 1;
  }
}

}  // namespace
}  // namespace plantsim
