// Columns of the signal groups, built from the names tables.
#include "plantsim/signals.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "api/range_check.h"
#include "plantsim/control.h"
#include "plantsim/names.h"
#include "plantsim/plant.h"
#include "plantsim/report.h"

namespace plantsim {

namespace {

// Indexed by the value of Group in both directions, in group_name and group_from_name, so the
// order has to follow the enumerators; a name moved here would rename a group without any error.
constexpr const char* kGroupNames[kGroupCount] = {"meas",  "mv",           "state",
                                                  "clean", "disturbances", "setpoints",
                                                  "labels"};

// "meas_" and number 7 give meas_7. The key carries no prefix, so meas_7 and clean_7 share one key
// and differ in name and description. extra is joined as it stands, so callers pass its leading
// space.
Column signal_column(const std::string& prefix, const SignalName& s, const std::string& extra) {
  return {prefix + std::to_string(s.number), s.key, s.unit, s.description + extra};
}

std::vector<Column> columns_of(Group g) {
  std::vector<Column> c;
  switch (g) {
    case Group::meas:
      for (int k = 1; k <= kMeasCount; ++k) c.push_back(signal_column("meas_", measurement(k), ""));
      break;
    case Group::mv:
      for (int k = 1; k <= kValveCount; ++k) c.push_back(signal_column("mv_", valve(k), " (command)"));
      break;
    case Group::state:
      for (int k = 1; k <= kStateCount; ++k) c.push_back(signal_column("state_", state(k), ""));
      break;
    case Group::clean:
      for (int k = 1; k <= kContinuousMeas; ++k)
        c.push_back(signal_column("clean_", measurement(k), " (before noise)"));
      break;
    case Group::disturbances:
      for (int k = 1; k <= kWalkCount; ++k) c.push_back(signal_column("walk_", walk(k), ""));
      for (int k = 1; k <= kFlagCount; ++k)
        c.push_back(signal_column("flag_", disturbance(k), " (flag, 0 or 1)"));
      break;
    case Group::setpoints:
      for (int k = 1; k <= setpoint_count(); ++k) {
        const SetpointName& s = setpoint_name(k);
        // Named by key, not by number: production becomes sp_production.
        c.push_back({std::string("sp_") + s.key, s.key, s.unit, s.description});
      }
      break;
    case Group::labels:
      c.push_back({"label", "active_fault", "",
                   "number of the active disturbance flag, 0 for none, the lowest when several are on"});
      // With flags 6 and 13 on, label holds 6 while this column holds 2^5 + 2^12 = 4128, so no
      // active flag is lost.
      c.push_back({"label_mask", "active_faults", "",
                   "active disturbance flags as a sum of 2^(k-1) over every flag k that is on"});
      break;
  }
  return c;
}

}  // namespace

const char* group_name(Group g) { return kGroupNames[int(g)]; }

Group group_from_name(const std::string& name) {
  for (int i = 0; i < kGroupCount; ++i)
    if (name == kGroupNames[i]) return Group(i);
  throw std::invalid_argument("unknown signal group '" + shown_name(name) +
                              "'; allowed: meas, mv, state, clean, disturbances, setpoints, labels");
}

GroupSet groups_from_list(const std::string& list) {
  GroupSet set;
  // The <= lets an empty last piece be looked up and refused: for "meas," start reaches 5, the
  // size of the list, and the loop runs once more on an empty name. An empty list is refused the
  // same way.
  for (size_t start = 0; start <= list.size();) {
    const size_t comma = std::min(list.find(',', start), list.size());
    set.add(group_from_name(list.substr(start, comma - start)));
    start = comma + 1;
  }
  return set;
}

int Layout::width() const {
  // The 1 is the time column, which stands ahead of the groups.
  int w = 1;
  for (const GroupLayout& g : groups) w += int(g.columns.size());
  return w;
}

Layout make_layout(GroupSet groups, bool closed_loop) {
  if (groups.has(Group::setpoints) && !closed_loop)
    throw std::invalid_argument("the setpoints group is recorded only in closed loop");
  Layout l;
  int offset = 1;
  // Groups are laid out in enum order, whatever order the list named them in.
  for (int i = 0; i < kGroupCount; ++i) {
    if (!groups.has(Group(i))) continue;
    GroupLayout g{Group(i), columns_of(Group(i)), offset};
    // The columns are counted before g is moved from below.
    offset += int(g.columns.size());
    l.groups.push_back(std::move(g));
  }
  return l;
}

}  // namespace plantsim
