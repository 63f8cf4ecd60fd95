// One input path: table entries by number or key, changes written as text,
// the scenario's checks naming the field they refuse, and each host's
// refusal naming what its user gave (the option and its text, or the
// scenario file's key).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "plantsim/control.h"
#include "plantsim/names.h"
#include "plantsim/number_or_key.h"
#include "plantsim/scenario_input.h"
#include "run_fixtures.h"

namespace plantsim {
namespace {

// call must throw std::invalid_argument whose message holds says.
template <class Call>
void expect_refusal(Call call, const std::string& says, const std::string& given) {
  // Reaching the line after the call means nothing was thrown; ADD_FAILURE records that and lets
  // the remaining cases of a table run. The text in given appears just in that report. The handler
  // takes std::invalid_argument and types derived from it; another exception leaves the helper and
  // fails the whole test.
  try {
    call();
    ADD_FAILURE() << "accepted '" << given << "'";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
  }
}

// Every entry of every table, the first and the last too: its number as
// text and its key give its number.
TEST(NumberOrKey, EveryEntryByItsNumberAndItsKey) {
  struct Table {
    NameTable table;
    int count;
    // A lambda without captures converts to this plain function pointer, so each row can carry its
    // own lookup; a lambda that captured something would not compile here.
    const char* (*key)(int);
  };
  const Table tables[] = {
      {NameTable::measurement, kMeasCount, [](int k) { return measurement(k).key; }},
      {NameTable::valve, kValveCount, [](int k) { return valve(k).key; }},
      {NameTable::disturbance, kFlagCount, [](int k) { return disturbance(k).key; }},
      {NameTable::limit, kLimitCount, [](int k) { return limit(k).key; }},
      {NameTable::state, kStateNameCount, [](int k) { return state(k).key; }},
      {NameTable::walk, kWalkNameCount, [](int k) { return walk(k).key; }},
      {NameTable::loop, loop_count(), [](int k) { return loop_name(k).key; }},
      {NameTable::setpoint, setpoint_count(), [](int k) { return setpoint_name(k).key; }},
  };
  for (const Table& t : tables) {
    // The count is compared before the loop because the loop stops at t.count: a table that had
    // grown past its constant would otherwise pass with its last entries untried.
    EXPECT_EQ(name_table_count(t.table), t.count);
    // Entry numbers start at 1 and include the count itself, so 12 valves are numbered 1 to 12.
    for (int k = 1; k <= t.count; ++k) {
      EXPECT_EQ(number_or_key(t.table, std::to_string(k)), k) << t.key(k);
      EXPECT_EQ(number_or_key(t.table, t.key(k)), k) << t.key(k);
    }
  }
}

TEST(NumberOrKey, RefusalsSayWhatIsAllowed) {
  // The third column is a part of the message, so a row may stop early. 0 and 13 sit just outside
  // the valves' 1 to 12. The twenty-digit number is larger than a 64-bit integer holds, and must
  // come back as an unknown number with its digits intact, not wrapped into the range. A sign, a
  // fraction or a trailing space is refused as not whole, and the capital in Feed_1_valve shows
  // that keys are matched by case.
  const std::tuple<NameTable, const char*, const char*> cases[] = {
      {NameTable::valve, "0", "unknown valve 0: allowed are 1 to 12 or a key"},
      {NameTable::valve, "13", "unknown valve 13: allowed are 1 to 12 or a key"},
      {NameTable::measurement, "99999999999999999999", "unknown measurement 99999999999999999999: allowed are 1 to 41"},
      {NameTable::disturbance, "6.5", "'6.5' must be a whole number: allowed are 1 to 20 or a key"},
      {NameTable::disturbance, "-1", "'-1' must be a whole number"},
      {NameTable::disturbance, "+6", "'+6' must be a whole number"},
      {NameTable::valve, "3 ", "'3 ' must be a whole number"},
      {NameTable::loop, "x", "unknown loop key 'x'; known keys: reactor_temp, "},
      {NameTable::setpoint, "", "unknown setpoint key ''"},
      {NameTable::valve, "Feed_1_valve", "unknown valve key 'Feed_1_valve'"},
  };
  for (const auto& [table, text, says] : cases) expect_refusal([&] { number_or_key(table, text); }, says, text);
}

// The command's texts of changes give the scenario the same changes written
// in a scenario file give, by number and by key alike.
TEST(ChangeText, TextsGiveTheChangesOfAScenarioFile) {
  Scenario s;
  // The length has to equal the file's hours = 3, since both scenarios are compared whole, and it
  // must lie beyond the latest change at 2.5 h for check_scenario to pass.
  s.hours = 3;
  const std::pair<ChangeOption, const char*> texts[] = {
      {ChangeOption::fault, "6@1"},
      {ChangeOption::fault, "feed_4_comp_walk@0.5-2.25"},
      {ChangeOption::fault, "13@1e-3"},
      {ChangeOption::setpoint, "production=20.5@2"},
      {ChangeOption::setpoint, "6=21@0"},
      {ChangeOption::valve, "reactor_coolant_valve=35@1"},
      {ChangeOption::valve, "5=12.5@0.5"},
      {ChangeOption::manual, "reactor_temp@2"},
      {ChangeOption::automatic, "2@2.5"},
  };
  for (const auto& [option, text] : texts) add_change(s, option, text);
  const Scenario file = scenario_from_toml(R"(hours = 3
[[faults]]
flag = "feed_3_loss"
onset_h = 1
[[faults]]
flag = 8
onset_h = 0.5
end_h = 2.25
[[faults]]
flag = 13
onset_h = 0.001
[[setpoints]]
key = "production"
value = 20.5
time_h = 2
[[setpoints]]
key = 6
value = 21
time_h = 0
[[valves]]
valve = 10
percent = 35
time_h = 1
[[valves]]
valve = "recycle_valve"
percent = 12.5
time_h = 0.5
[[loop_modes]]
loop = 1
manual = true
time_h = 2
[[loop_modes]]
loop = "separator_level"
manual = false
time_h = 2.5
)", "same.toml");
  check_scenario(s);
  // Comparing the JSON text covers the fields of all the changes at once; the second argument is
  // the same on both sides, so a difference can come just from the scenarios.
  EXPECT_EQ(scenario_json(s, 1), scenario_json(file, 1));
}

TEST(ChangeText, TextsOfTheWrongShapeSayTheFormExpected) {
  // Three kinds of refusal are mixed here: a missing part gives the expected form, a bad number
  // names the part it stands in, and an unknown name or number is passed on from the table lookup.
  // In 6@1- the dash already announces an end time, so the empty rest is refused as a time instead
  // of being dropped.
  const std::tuple<ChangeOption, const char*, const char*> cases[] = {
      {ChangeOption::fault, "6", "expected FLAG@HOURS or FLAG@HOURS-HOURS"},
      {ChangeOption::fault, "6@x", "the time 'x' is not a number"},
      {ChangeOption::fault, "6@0x10", "the time '0x10' is not a number"},
      {ChangeOption::fault, "6@inf", "the time 'inf' is not a number"},
      {ChangeOption::fault, "6@1-", "the time '' is not a number"},
      {ChangeOption::fault, "feed_9_loss@1", "unknown disturbance flag key 'feed_9_loss'"},
      {ChangeOption::setpoint, "production=20", "expected NAME=VALUE@HOURS"},
      {ChangeOption::setpoint, "production=1e999@1", "the value '1e999' is not a number"},
      {ChangeOption::setpoint, "13=20@1", "unknown setpoint 13"},
      {ChangeOption::valve, "3@1", "expected VALVE=PERCENT@HOURS"},
      {ChangeOption::valve, "3=nan@1", "the percent 'nan' is not a number"},
      {ChangeOption::manual, "reactor_temp", "expected LOOP@HOURS"},
      {ChangeOption::automatic, "0@1", "unknown loop 0"},
  };
  for (const auto& [option, text, says] : cases) {
    // A fresh scenario per case keeps the emptiness check below about this one text.
    Scenario s;
    expect_refusal([&] { add_change(s, option, text); }, says, text);
    // A refused text must leave no half-made change behind: the lists are filled after the whole
    // text has been read, or not at all.
    EXPECT_TRUE(s.faults.empty() && s.setpoints.empty() && s.valves.empty() && s.loop_modes.empty()) << text;
  }
}

TEST(ChangeText, DecimalNumbersAreReadStrictly) {
  // Exact equality is meant: the text has to give the same double as the compiler's literal, with
  // no rounding of its own.
  EXPECT_EQ(decimal_number("0.1"), 0.1);
  EXPECT_EQ(decimal_number("-2.5e-3"), -2.5e-3);
  EXPECT_EQ(decimal_number("+7"), 7.0);
  EXPECT_EQ(decimal_number(".5"), 0.5);
  EXPECT_EQ(decimal_number("5."), 5.0);
  // Many of these would get through strtod, which takes hexadecimal, inf, nan and leading blanks
  // and stops quietly at the a of 10abc. The whole text must be a decimal number, an exponent
  // needs digits, and 1e999 is refused because it overflows a double. The result tests false for a
  // refusal, which keeps it apart from a valid 0.
  for (const char* bad : {"", "-", ".", "e5", "1e", "1e+", "0x10", "inf", "nan", "1e999", "1,5", " 1", "1 ", "10abc"})
    EXPECT_FALSE(decimal_number(bad)) << "'" << bad << "'";
}

// Without the run's length (a file its host completes), the changes'
// times are checked against it later; their other checks hold now.
TEST(ScenarioCheck, WithoutTheRunsLengthTimesWaitForIt) {
  Scenario s;
  // Flag 2 from 5 h with no end; hours stays unset, so there is no run length to hold the 5 h
  // against.
  s.faults = {{2, 5, std::nullopt}};
  EXPECT_NO_THROW(check_scenario(s, ScenarioCheck{false}));
  EXPECT_THROW(check_scenario(s), ScenarioError);
  // A negative onset is wrong for a run of any length, so it is refused even while the length is
  // open.
  s.faults.back().onset_h = -1;
  EXPECT_THROW(check_scenario(s, ScenarioCheck{false}), ScenarioError);
  // The onset is made valid again first, so that the next refusal can come just from the sample
  // interval of 0.
  s.faults.back().onset_h = 1;
  s.sample_s = 0;
  EXPECT_THROW(check_scenario(s, ScenarioCheck{false}), ScenarioError);
}

// The mapping from a field to what the user gave: the option and its text
// for what an option set, the file's key for the rest.
TEST(ScenarioOrigin, NamesTheOptionOrTheFileKey) {
  // The file's fault becomes faults[1], counting from 1, and the one added by option below becomes
  // faults[2]; the two must be traced to different sources.
  Scenario s = scenario_from_toml("[[faults]]\nflag = 6\nonset_h = 0.5\n", "f.toml");
  ScenarioOrigin origin("f.toml");
  s.hours = 1;
  origin.given("hours", "--hours", "--hours 1");
  // This both appends the fault to s and ties its new index to the option text, so a change added
  // to s by another way would be named as the file's.
  origin.add_change(s, ChangeOption::fault, "3@2", "--fault", "--fault 3@2");
  EXPECT_EQ(origin.name("faults[1].onset_h"), "f.toml: faults[1].onset_h");
  EXPECT_EQ(origin.name("faults[2].onset_h"), "--fault 3@2");
  EXPECT_EQ(origin.name("hours"), "--hours 1");
  // With no file and no options recorded, the field name comes back unchanged.
  EXPECT_EQ(ScenarioOrigin().name("faults[1].onset_h"), "faults[1].onset_h");
  try {
    // With hours = 1 the file's fault at 0.5 h passes and the option's at 2 h is refused. The
    // error carries the field, and origin turns that into what the user typed.
    check_scenario(s);
    ADD_FAILURE() << "accepted a fault after the end";
  } catch (const ScenarioError& e) {
    EXPECT_EQ(origin.message(e), "--fault 3@2: at 2 h comes at or after the end of the run (1 h) and would never act");
    EXPECT_EQ(origin.option(e), "--fault");
  }
  try {
    // This text never becomes a change, so there is no field to look up; the refusal has to take
    // the option text straight from the call.
    origin.add_change(s, ChangeOption::valve, "3=5", "--valve", "--valve 3=5");
    ADD_FAILURE() << "accepted 3=5";
  } catch (const ScenarioError& e) {
    EXPECT_EQ(origin.message(e), "--valve 3=5: expected VALVE=PERCENT@HOURS, e.g. 10=35@2 or reactor_coolant_valve=35@2");
  }
}

// The command and the server: a refusal names the option (and its text)
// or the file's key that gave the field, never an option not given.
TEST(Command, RefusalsNameWhatTheUserGave) {
  const auto dir = testing::scratch("input_path");
  // The temporary stream closes at the end of the statement, so each file is complete on disk
  // before a command reads it.
  const auto write = [&](const char* name, const char* text) { std::ofstream(dir / name) << text; };
  write("lm.toml", "hours = 1\n[[loop_modes]]\nloop = 1\nmanual = true\ntime_h = 0.5\n");
  write("sp.toml", "hours = 1\n[[setpoints]]\nkey = 6\nvalue = 20\ntime_h = 0.5\n");
  write("fault.toml", "hours = 1\n[[faults]]\nflag = 6\nonset_h = 0.5\n");
  write("open.toml", "hours = 1\nclosed_loop = false\n");
  write("rec.toml", "record = [\"meas\", \"setpoints\"]\n");
  write("ctl.toml", "hours = 1\n[controller]\nseparator_temp = { gain = \"x0.5\" }\n");
  struct Case {
    const char* args;     // after the plantsim command, files in dir
    const char* says;     // part of the message
    // Searched for in all of the error output, so it must not be a part of the expected message:
    // "--record setpoints:" has its colon because "(--record setpoints)" is rightly there.
    const char* not_said; // what it must not name
  };
  // Where two inputs conflict, the message starts with the one that rules the change out and gives
  // the other in brackets. Port 0 lets the system pick a free port, so a server case does not
  // depend on a fixed one.
  const Case cases[] = {
      {"run lm.toml --open-loop", "--open-loop: loop mode changes need the closed loop", "--manual"},
      {"run lm.toml --open-loop", "(lm.toml: loop_modes[1])", "--auto"},
      {"run sp.toml --open-loop", "--open-loop: setpoint changes need the closed loop", "--setpoint"},
      {"run open.toml --manual 1@0.5", "open.toml: closed_loop: loop mode changes need the closed loop (the "
                                        "controller); this run is open loop (--manual 1@0.5)", "--open-loop"},
      {"run fault.toml --hours 0.4", "fault.toml: faults[1].onset_h: at 0.5 h comes at or after the end", "--fault"},
      {"run fault.toml --fault 3@2", "--fault 3@2: at 2 h comes at or after the end of the run (1 h)", "faults[1]"},
      {"run fault.toml --hours 2 --valve 3=101@1", "--valve 3=101@1: must be from 0 to 100", "faults"},
      {"run --hours 1 --open-loop --record setpoints", "--open-loop: the setpoints group needs the closed loop "
                                                        "(--record setpoints)", "--record setpoints:"},
      {"run rec.toml --hours 1 --open-loop", "(rec.toml: record)", "--record"},
      {"run --hours 0", "--hours 0: must be more than 0", "required"},
      {"serve lm.toml --controller none --listen 127.0.0.1:0",
       "--controller none: loop mode changes need the closed loop", "--manual"},
      {"serve rec.toml --controller none --listen 127.0.0.1:0",
       "--controller none: the setpoints group needs the closed loop (rec.toml: record)", "--record"},
      {"serve fault.toml --controller none --listen 127.0.0.1:0 --seed 0", "--seed", "fault"},
      {"run ctl.toml --controller separator_temp.reset_h=x0.001",
       "--controller separator_temp.reset_h=x0.001: must be from 0.001 to 100 h", "ctl.toml"},
      {"run ctl.toml --open-loop", "--open-loop: controller settings need the closed loop (the controller); this "
                                   "run is open loop (ctl.toml: controller.separator_temp.gain)", "--controller"},
      {"serve ctl.toml --controller none --listen 127.0.0.1:0",
       "--controller none: controller settings need the closed loop", "--open-loop"},
      {"serve --controller separator_temp.gian=1 --listen 127.0.0.1:0",
       "--controller separator_temp.gian=1: unknown controller parameter 'gian'", "closed_loop"},
  };
  for (const Case& c : cases) {
    // A server that took its scenario would run until stopped: timeout ends it.
    const std::string cmd = "cd " + dir.string() + " && timeout 10 " + PLANTSIM_EXE + " " + c.args +
                            " > out.txt 2> err.txt";
    const int status = std::system(cmd.c_str());
    const std::string err = testing::read_all(dir / "err.txt");
    // std::system returns a wait status, not the exit code, hence the macros. timeout passes on
    // the program's own code but gives 124 when it has to stop it, so 2 also proves that a server
    // refused its input by itself.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.args << ": " << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
    EXPECT_EQ(err.find(c.not_said), std::string::npos) << c.args << ": " << err;
  }
}

}  // namespace
}  // namespace plantsim
