// plantsim info: the plant's and the controller's tables (measurements,
// valves, disturbance flags, limits, states, walks, loops, setpoints), as
// text or as JSON, straight from the library's tables.
#include <cstdio>
#include <string>

#include "commands.h"
#include "plantsim/control.h"
#include "plantsim/names.h"
#include "plantsim/names_json.h"
#include "plantsim/number_text.h"

namespace plantsim::cli {

namespace {

constexpr int kShown = 6;  // significant digits of the tables' numbers

void heading(const char* title, const char* columns) {
  std::printf("\n%s\n  %s\n", title, columns);
}

void line(int number, const char* key, const char* unit, const std::string& description) {
  std::printf("  %3d  %-26s %-7s %s\n", number, key, unit, description.c_str());
}

template <class Lookup>
void signals(const char* title, int count, Lookup entry) {
  heading(title, "  #  key                        unit    description");
  for (int k = 1; k <= count; ++k) {
    const SignalName& n = entry(k);
    line(n.number, n.key, n.unit, n.description);
  }
}

void print_tables() {
  std::printf("Numbers are 1-based; options and files take a number or a key.\n");
  signals("Measurements (meas_K)", kMeasCount, measurement);
  signals("Valve commands (mv_K, %)", kValveCount, valve);
  signals("Disturbance flags (--fault K@T)", kFlagCount, disturbance);
  heading("Operating limits (a run trips when one is crossed)", "  #  key                        unit    description");
  for (int k = 1; k <= kLimitCount; ++k) {
    const LimitName& n = limit(k);
    std::string where = std::string(n.high ? "above " : "below ") + number_text(n.threshold, kShown);
    if (limit_level_meas(k))
      where += ", level " + number_text(limit_level_percent(k), kShown) + " % on meas " + std::to_string(limit_level_meas(k));
    line(n.number, n.key, n.unit, std::string(n.description) + " (" + where + ")");
  }
  signals("Model states (state_K)", kStateNameCount, state);
  signals("Random walks (walk_K)", kWalkNameCount, walk);
  heading("Controller loops", "  #  key                        unit    description");
  for (int k = 1; k <= loop_count(); ++k) {
    const LoopName& n = loop_name(k);
    line(n.number, n.key, n.unit, n.description);
  }
  heading("Controller setpoints (--setpoint K=VALUE@T)", "  #  key                        unit    description [valid range]");
  for (int k = 1; k <= setpoint_count(); ++k) {
    const SetpointName& n = setpoint_name(k);
    line(n.number, n.key, n.unit,
         std::string(n.description) + " [" + number_text(n.lo, kShown) + " to " + number_text(n.hi, kShown) + "]");
  }
}

}  // namespace

std::function<int()> add_info_command(CLI::App& app) {
  auto json = std::make_shared<bool>(false);
  CLI::App* c = app.add_subcommand(
      "info", "List the measurements, valves, disturbance flags, limits, states, walks, loops and "
              "setpoints with number, key, unit and description");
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
