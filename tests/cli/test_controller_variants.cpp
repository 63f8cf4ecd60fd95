// The controller as an experimental variable: one variant given through
// every interface runs the same bits, the base design keeps its files, and
// every refusal names the key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "live_plant.h"
#include "plantsim/dataset.h"
#include "plantsim/input_error.h"
#include "plantsim/plant.h"
#include "plantsim/scenario_input.h"
#include "plantsim/session.h"
#include "run_fixtures.h"

namespace plantsim {
namespace {

using testing::read_csv;
using testing::scratch;

// The separator temperature loop retuned (gain x0.25, reset x4), a filter
// on the stripper temperature, the override left open: a variant that
// touches each kind of setting. 0.6 h, with flag 12 (condenser inlet walk)
// from 0.1 h so that the retuned loop has something to act on.
constexpr const char* kSettings =
    "separator_temp.gain=x0.25,separator_temp.reset_h=x4,stripper_temp.filter_h=0.01,overrides=false";
// The scenario files, the grid and the command line below spell out 0.6 and 60 again as text, so a
// change to either constant has to be made there too, or the runs compared are no longer the same.
constexpr double kHours = 0.6;
constexpr long kSample = 60;

// The reference path: the library runs the scenario with no file or text in between, and the sink
// keeps each row as the doubles it was handed.
std::vector<std::vector<double>> rows_of(const Scenario& s) {
  testing::MemorySink sink;
  run_scenario(s, &sink);
  return sink.rows;
}

// Sets only what the files and the command below also set; the seed, the recorded groups and the
// controller stay at their defaults, so every interface has to agree on those defaults as well.
Scenario base_scenario() {
  Scenario s;
  s.hours = kHours;
  s.sample_s = kSample;
  s.faults.push_back({12, 0.1, std::nullopt});
  return s;
}

// The server steps a live session made from its scenario: its rows, one
// every kSample steps, as the run loop would record them.
std::vector<std::vector<double>> served_rows(const Scenario& s) {
  // The order matters: the events are scheduled before the first step, because the flag's onset at
  // 0.1 h falls inside the stepping loop.
  Session live(modbus::session_options(s));
  modbus::schedule_scenario(live, s);
  const Layout layout = make_layout(s.record, s.closed_loop);
  std::vector<std::vector<double>> rows;
  // Each pass records first and steps afterwards, so the row at step 0 is included. With steps of
  // one second, 0.6 h is step 2160, which gives 37 rows from 36 calls to step.
  for (long k = 0;; k += kSample) {
    rows.emplace_back(size_t(layout.width()));
    fill_row(layout, live.plant(), live.controller(), rows.back().data());
    // Left after the last row is recorded, so the session is not stepped beyond the end of the
    // scenario.
    if (k >= step_index(kHours)) break;
    live.step(kSample);
  }
  return rows;
}

// The settings text applied in memory gives the expected rows; the same variant then goes through
// two forms of scenario file, a grid, the command and a live session. Rows are compared as exact
// doubles, with no tolerance, so the CSV files also have to carry every value without rounding.
TEST(ControllerVariant, EveryInterfaceRunsTheSameBits) {
  const auto dir = scratch("controller_variant_interfaces");
  Scenario text = base_scenario();
  set_controller_settings(text.controller, kSettings);
  const auto expected = rows_of(text);
  // Guards the comparisons below: if the variant had no effect on the run, an interface that
  // dropped the settings would still match.
  ASSERT_NE(expected, rows_of(base_scenario())) << "the variant changes nothing";

  // The same settings in two spellings of TOML, inline tables under [controller] and a subtable of
  // its own for the stripper loop.
  const std::string toml = "hours = 0.6\nsample_s = 60\n[[faults]]\nflag = 12\nonset_h = 0.1\n"
                           "[controller]\noverrides = false\n"
                           "separator_temp = { gain = \"x0.25\", reset_h = \"x4\" }\n"
                           "[controller.stripper_temp]\nfilter_h = 0.01\n";
  std::ofstream(dir / "variant.toml") << toml;
  // Here the retuning is given as values instead of factors: -1.125 is x0.25 of a gain of -4.5,
  // and 0.2668 is x4 of 0.0667 h. Both factors are powers of two, so scaling adds no rounding and
  // the bits can match. Loop 11 is separator_temp by number; its sample_s has to equal the base
  // design's for the rows to agree.
  std::ofstream(dir / "grid.toml") << "format = \"csv\"\n[base]\nhours = 0.6\nsample_s = 60\n[axes]\n"
                                      "faults = [12]\nonsets_h = [0.1]\n"
                                      "[[axes.controllers]]\nname = \"base\"\n"
                                      "[[axes.controllers]]\nname = \"retuned\"\noverrides = false\n"
                                      "separator_temp = { gain = -1.125, reset_h = 0.2668 }\n"
                                      "11 = { sample_s = 5 }\nstripper_temp = { filter_h = 0.01 }\n";
  DatasetOptions o;
  o.out = (dir / "data").string();
  o.jobs = 2;
  run_dataset(grid_from_file((dir / "grid.toml").string()), o);
  // Mixes the spellings once more: a value beside a factor, loop 11 by number beside its key, and
  // the override opened through pressure_override.closed instead of overrides. The settings are
  // split over two --controller options, which have to add up and not replace each other.
  const std::string cmd = std::string(PLANTSIM_EXE) + " run --hours 0.6 --sample 60 --fault 12@0.1 " +
                          "--controller separator_temp.gain=-1.125,11.reset_h=x4 --controller " +
                          "stripper_temp.filter_h=0.01,pressure_override.closed=false --csv " +
                          (dir / "command.csv").string() + " > /dev/null";
  // Stops the test here, since the file the command should have written is read next.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

  // The grid has one fault, one onset and two controllers, so run 1 is the base variant and run 2
  // the retuned one.
  const std::pair<const char*, std::vector<std::vector<double>>> interfaces[] = {
      {"scenario file [controller]", rows_of(scenario_from_file((dir / "variant.toml").string()))},
      {"scenario file controller = TEXT",
       rows_of(scenario_from_toml(std::string("hours = 0.6\nsample_s = 60\ncontroller = \"") + kSettings +
                                      "\"\n[[faults]]\nflag = 12\nonset_h = 0.1\n", "text.toml"))},
      {"grid axis controllers", read_csv(dir / "data" / "run_00002.csv").rows},
      {"plantsim run --controller", read_csv(dir / "command.csv").rows},
      {"server's scenario", served_rows(scenario_from_file((dir / "variant.toml").string()))},
  };
  // EXPECT rather than ASSERT, so that one differing interface does not hide the others.
  for (const auto& [where, rows] : interfaces) EXPECT_EQ(rows, expected) << where;
  // The grid's base variant is the base design's run.
  EXPECT_EQ(read_csv(dir / "data" / "run_00001.csv").rows, rows_of(base_scenario()));
}

// The base design leaves no trace: no controller in the metadata or the
// identity, whether it is given as nothing or as settings equal to it.
TEST(ControllerVariant, TheBaseDesignKeepsFilesAndIdentities) {
  Scenario plain = base_scenario(), same = base_scenario(), variant = base_scenario();
  // Factors of x1 and overrides=true are settings given explicitly that change nothing; they have
  // to count as the default controller.
  set_controller_settings(same.controller, "separator_temp.gain=x1,separator_temp.reset_h=x1,overrides=true");
  set_controller_settings(variant.controller, kSettings);
  EXPECT_TRUE(is_default(same.controller));
  EXPECT_EQ(scenario_json(same, 1), scenario_json(plain, 1));
  EXPECT_EQ(scenario_json(plain, 1).find("controller"), std::string::npos);
  // The metadata holds resolved values, not the text as given: x0.25 appears as -1.125, x4 as
  // 0.2668, and overrides=false as pressure_override with closed false.
  EXPECT_NE(scenario_json(variant, 1).find(
                "\"controller\": {\n    \"pressure_override\": {\"closed\": false},\n"
                "    \"separator_temp\": {\"gain\": -1.125, \"reset_h\": 0.2668},\n"
                "    \"stripper_temp\": {\"filter_h\": 0.01}\n  }"),
            std::string::npos)
      << scenario_json(variant, 1);
  // The canonical text reads back to the same variant.
  ControllerVariant back;
  set_controller_settings(back, controller_settings_text(variant.controller));
  EXPECT_EQ(controller_settings_text(back), controller_settings_text(variant.controller));
  // Equal text alone would not show that the values survived the round trip, so the variant read
  // back is also run and its rows compared.
  EXPECT_EQ(rows_of([&] { Scenario s = base_scenario(); s.controller = back; return s; }()), rows_of(variant));

  const std::string grid = "[base]\nhours = 0.6\n[axes]\nfaults = [0]\n";
  const std::string identity = grid_identity(grid_from_toml(grid, "g.toml"));
  EXPECT_EQ(grid_identity(grid_from_toml(grid + "\n[base.controller]\nseparator_temp = { gain = \"x1\" }\n",
                                         "g.toml")),
            identity);
  // The counterpart of the check above: a real change of gain has to give another identity,
  // because a dataset folder is resumed only when its identity matches.
  EXPECT_NE(grid_identity(grid_from_toml(grid + "\n[base.controller]\nseparator_temp = { gain = \"x0.5\" }\n",
                                         "g.toml")),
            identity);
}

// Every refusal names the key as the user gave it, with what is allowed.
TEST(ControllerVariant, RefusalsNameTheKey) {
  const std::pair<const char*, const char*> files[] = {
      {"[controller]\nseparator_temp = { gian = 1 }", "v.toml:3: controller.separator_temp.gian: unknown controller parameter 'gian'"},
      {"[controller]\nseparator_temp = { reset_h = 0 }", "v.toml:3: controller.separator_temp.reset_h: must be from 0.001 to 100 h; got 0"},
      {"[controller]\nseparator_temp = { gain = 4.5 }", "controller.separator_temp.gain: must have the base design's sign"},
      {"[controller]\nseparator_temp = { gain = \"x200\" }", "from 0.01 to 100 times its size"},
      {"[controller]\nseparator_temp = { out_lo = -5 }", "controller.separator_temp.out_lo: must be from 0 to 100 %; got -5"},
      {"[controller]\nproduction = { out_lo = 120, out_hi = 110 }", "controller.production.out_lo: must not exceed out_hi"},
      {"[controller]\nseparator_temp = { sample_s = 1.5 }", "controller.separator_temp.sample_s: controller separator_temp.sample_s: must be a whole number of seconds"},
      {"[controller]\nseparator_temp = { filter_h = 11 }", "controller.separator_temp.filter_h: must be from 0 to 10 h"},
      {"[controller]\nseparator_temp = { closed = 0 }", "controller.separator_temp.closed: must be true or false"},
      {"[controller]\nseparator_temp = { gain = true }", "controller.separator_temp.gain: must be a number"},
      {"[controller]\nseparator_temp = { gain = \"y2\" }", "controller.separator_temp.gain: 'y2' must be a decimal number, or xF"},
      {"[controller]\n13 = { gain = 1 }", "controller.13: unknown loop 13"},
      {"[controller]\noverride = false", "controller.override: must be a loop's table"},
      {"[controller]\nseparator_temp = { setpoint = 80 }", "unknown controller parameter 'setpoint'"},
      {"closed_loop = false\n[controller]\noverrides = false", "closed_loop: controller settings need the closed loop"},
      {"controller = \"separator_temp.gain=x-1\"", "v.toml:2: controller.separator_temp.gain: must have the base design's sign"},
      {"controller = \"separator_temp.gain\"", "v.toml:2: controller: 'separator_temp.gain': expected LOOP.PARAMETER=VALUE"},
      {"controller = 3", "v.toml:2: controller: must be a table of loops' settings or their text"},
  };
  for (const auto& [text, says] : files) {
    try {
      scenario_from_toml(std::string("hours = 1\n") + text + "\n", "v.toml");
      ADD_FAILURE() << "accepted " << text;
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
    }
  }
  // The same rules for settings given as an option: there is no file or line to name, so the
  // message starts with the option as it was typed.
  const std::pair<const char*, const char*> options[] = {
      {"separator_temp.gain", "--controller separator_temp.gain: expected LOOP.PARAMETER=VALUE"},
      {"separator_temp.gain=x0.5,heater.gain=1", "--controller separator_temp.gain=x0.5,heater.gain=1: 'heater.gain=1': unknown loop key 'heater'"},
      {"heater.gain=1", "unknown loop key 'heater'"},
      {"separator_temp.gain=abc", "'abc' must be a decimal number"},
      {"separator_temp.gain=x-1", "--controller separator_temp.gain=x-1: must have the base design's sign"},
      {"overrides=off", "'off' must be true or false"},
  };
  for (const auto& [text, says] : options) {
    Scenario s;
    // A valid length, so that check_scenario has only the controller settings to object to.
    s.hours = 1;
    ScenarioOrigin origin;
    try {
      // The refusal may come from reading the text or from check_scenario afterwards. Both are
      // caught as ScenarioError, and origin turns either into a message that names the option,
      // which is why it is declared outside the try block.
      origin.add_controller_settings(s, text, "--controller", std::string("--controller ") + text);
      check_scenario(s);
      ADD_FAILURE() << "accepted " << text;
    } catch (const ScenarioError& e) {
      EXPECT_NE(origin.message(e).find(says), std::string::npos) << origin.message(e);
    }
  }
  // A grid's variant is checked as a scenario's is, at its own line.
  try {
    grid_from_toml("[base]\nhours = 1\n[axes]\nfaults = [0]\n[[axes.controllers]]\nname = \"a\"\n"
                   "[[axes.controllers]]\nname = \"b\"\nseparator_temp = { reset_h = 0 }\n", "g.toml");
    ADD_FAILURE() << "accepted a reset time of 0";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("g.toml:7: axes.controllers[2]: controller.separator_temp.reset_h: must be from"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace plantsim
