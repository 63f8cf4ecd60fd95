// plantsim info: the plant's and the controller's tables (measurements,
// valves, disturbance flags, limits, streams, states, walks, loops, setpoints), as
// text or as JSON, straight from the library's tables.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "plantsim/control.h"
#include "plantsim/names.h"
#include "plantsim/names_json.h"
#include "plantsim/number_text.h"

namespace plantsim::cli {

namespace {

// One row of a table: number, key, unit, description.
struct Row {
  int number;
  std::string key, unit, description;
};
struct Table {
  std::string title;
  std::vector<Row> rows;
  const char* last_column = "description";
};

template <class Lookup>
Table signals(const char* title, int count, Lookup entry) {
  Table t{title, {}};
  for (int k = 1; k <= count; ++k) {
    const auto& n = entry(k);
    t.rows.push_back({n.number, n.key, n.unit, n.description});
  }
  return t;
}

// The tables' numbers with six significant digits: limits and ranges as a
// person reads them.
std::string number(double v) { return number_text(v, 6); }

std::vector<Table> tables() {
  std::vector<Table> all;
  all.push_back(signals("Measurements (meas_K)", kMeasCount, measurement));
  all.push_back(signals("Valve commands (mv_K, %)", kValveCount, valve));
  all.push_back(signals("Disturbance flags (--fault K@T)", kFlagCount, disturbance));
  Table limits{"Operating limits (a run trips when one is crossed)", {}};
  for (int k = 1; k <= kLimitCount; ++k) {
    const LimitName& n = limit(k);
    std::string where = std::string(n.high ? "above " : "below ") + number(n.threshold);
    if (limit_level_meas(k))
      where += ", level " + number(limit_level_percent(k)) + " % on meas " + std::to_string(limit_level_meas(k));
    limits.rows.push_back({n.number, n.key, n.unit, std::string(n.description) + " (" + where + ")"});
  }
  all.push_back(limits);
  Table streams{"Process streams (flows in the model's unit)", {}};
  for (int k = 1; k <= kStreamCount; ++k) {
    const StreamName& n = stream(k);
    std::string where = std::string(" (") + n.from + " to " + n.to;
    if (n.valve) where += ", valve " + std::to_string(n.valve);
    if (n.meas) where += ", meas " + std::to_string(n.meas);
    streams.rows.push_back({n.number, n.key, n.unit, n.description + where + ")"});
  }
  all.push_back(streams);
  all.push_back(signals("Model states (state_K)", kStateNameCount, state));
  all.push_back(signals("Random walks (walk_K)", kWalkNameCount, walk));
  all.push_back(signals("Controller loops", loop_count(), loop_name));
  Table setpoints{"Controller setpoints (--setpoint K=VALUE@T)", {}, "description [valid range]"};
  for (int k = 1; k <= setpoint_count(); ++k) {
    const SetpointName& n = setpoint_name(k);
    setpoints.rows.push_back(
        {n.number, n.key, n.unit, std::string(n.description) + " [" + number(n.lo) + " to " + number(n.hi) + "]"});
  }
  all.push_back(setpoints);
  return all;
}

// Each column is as wide as its longest entry in the table, so that no
// long key or unit pushes the columns after it out of line.
void print_table(const Table& t) {
  size_t key_width = 26, unit_width = 7;  // at least: most tables fit these
  for (const Row& r : t.rows) {
    key_width = std::max(key_width, r.key.size());
    unit_width = std::max(unit_width, r.unit.size());
  }
  const int kw = int(key_width), uw = int(unit_width);
  std::printf("\n%s\n  %3s  %-*s %-*s %s\n", t.title.c_str(), "#", kw, "key", uw, "unit", t.last_column);
  for (const Row& r : t.rows)
    std::printf("  %3d  %-*s %-*s %s\n", r.number, kw, r.key.c_str(), uw, r.unit.c_str(), r.description.c_str());
}

void print_tables() {
  std::printf("Numbers are 1-based; options and files take a number or a key.\n");
  for (const Table& t : tables()) print_table(t);
}

}  // namespace

std::function<int()> add_info_command(CLI::App& app) {
  auto json = std::make_shared<bool>(false);
  CLI::App* c = app.add_subcommand(
      "info", "List the measurements, valves, disturbance flags, limits, streams, states, walks, "
              "loops and setpoints with number, key, unit and description");
  c->add_flag("--json", *json, "As one JSON document");
  return [json] {
    if (*json)
      std::fputs(names_json().c_str(), stdout);
    else
      print_tables();
    return kExitOk;
  };
}

}  // namespace plantsim::cli
