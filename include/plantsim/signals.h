// Signal groups that a run can record, and the columns each one holds. The
// keys, units and descriptions come from the plant's names table (names.h)
// and from the controller's setpoint table; this file only arranges them.
#pragma once

#include <string>
#include <vector>

namespace plantsim {

// One group of signals, recorded together (one 2-D dataset or variable per
// group in a file, one block of columns in a CSV row).
enum class Group {
  meas,          // measurements 1-41, engineering units
  mv,            // valve commands 1-12, percent
  state,         // the 50 model states, model units
  clean,         // measurements 1-22 before their noise, same evaluation as meas
  disturbances,  // the 12 random-walk values, then the 20 disturbance flags (0 or 1)
  setpoints,     // the controller's setpoints (closed loop only)
  labels,        // the row's fault: label and label_mask, from the flags of the same evaluation
};
constexpr int kGroupCount = 7;


const char* group_name(Group g);                 // "meas", "mv", ...
Group group_from_name(const std::string& name);  // throws std::invalid_argument naming it

// A set of groups, kept in the order of the enum whatever order they were given in.
struct GroupSet {
  unsigned bits = 0;  // bit i: Group(i) recorded
  bool has(Group g) const { return (bits >> unsigned(g)) & 1u; }
  void add(Group g) { bits |= 1u << unsigned(g); }
  static GroupSet defaults() {  // meas and mv
    GroupSet s;
    s.add(Group::meas);
    s.add(Group::mv);
    return s;
  }
};

// One column of a recording.
struct Column {
  std::string key;          // e.g. "meas_7", "clean_7", "walk_3", "flag_6", "sp_<key>"
  std::string name;         // the signal's own key from the names table, e.g. "reactor_pressure"
  std::string unit;         // engineering unit, "" for none
  std::string description;  // one line
};

struct GroupLayout {
  Group group;                  // which signals
  std::vector<Column> columns;  // in recording order
  int offset;                   // index of the first column in a flat row (time_h is 0)
};

// The columns of a recording: time_h first, then each recorded group in
// enum order. A flat row holds width() doubles.
struct Layout {
  std::vector<GroupLayout> groups;  // recorded groups only
  int width() const;                // 1 + all group columns
};

// Groups from a comma-separated list of names, e.g. "meas,mv,state";
// throws std::invalid_argument naming a name that is not a group.
GroupSet groups_from_list(const std::string& list);

// Columns of the chosen groups. Setpoint columns need the closed loop.
Layout make_layout(GroupSet groups, bool closed_loop);

}  // namespace plantsim
