// Reading TOML tables with the errors a user can act on: every problem names
// the file, the line and the dotted key. Keys not asked for are errors, so a
// typo never passes silently. Shared by scenario and grid files.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <toml++/toml.h>

#include "plantsim/number_or_key.h"
#include "plantsim/scenario.h"

namespace plantsim::toml_reading {

class TableReader {
 public:
  TableReader(const toml::table& table, std::string file, std::string prefix);

  std::optional<double> number(const std::string& key);  // integer or float
  std::optional<long> integer(const std::string& key);   // integer only
  std::optional<double> hours(const std::string& key);   // a time in hours, 0..kMaxHours
  std::optional<bool> boolean(const std::string& key);
  std::optional<std::string> string(const std::string& key);
  const toml::array* array(const std::string& key);
  const toml::table* table(const std::string& key);
  bool has(const std::string& key) const;
  const toml::node* value(const std::string& key);       // of any type; null when absent

  // The table's keys and values, and whether a key was asked for.
  const toml::table& entries() const { return table_; }
  bool asked(const std::string& key) const { return asked_.count(key) != 0; }

  // Throws for the first key present but never asked for.
  void reject_unknown() const;

  [[noreturn]] void fail(const std::string& key, const std::string& why) const;
  [[noreturn]] void fail_at(const toml::node& node, const std::string& key,
                            const std::string& why) const;

  const std::string& file() const { return file_; }
  std::string full_key(const std::string& key) const { return prefix_ + key; }

 private:
  const toml::node* get(const std::string& key);

  const toml::table& table_;
  std::string file_;
  std::string prefix_;  // "" or "faults[2]." and the like
  std::set<std::string> asked_;
};

constexpr size_t kMaxTextBytes = 4u << 20;  // bytes; longest scenario or grid file read
constexpr long kMaxKeyParts = 64;           // parts of one dotted key
constexpr size_t kMaxNesting = 64;          // arrays and inline tables inside each other

// Throws InputError when the text is longer, or its keys or values deeper,
// than the limits above: the parser's recursion is only safe within them.
void check_bounds(const std::string& text, const std::string& file);

// Parses TOML text within those bounds; a syntax error throws InputError
// with its line.
toml::table parse(const std::string& text, const std::string& file);
// Reads a whole file; throws InputError (line 0) when it cannot be read.
std::string read_file(const std::string& path);

// The scenario keys of a table, applied on top of s. Used for scenario
// files and for the base scenario of a grid.
void read_scenario(TableReader& r, Scenario& s);

// The controller settings of a table (a scenario's [controller], a grid's
// variant) on top of v: overrides = BOOL and LOOP = {PARAMETER = VALUE}
// for each key not yet asked for.
void read_controller(TableReader& c, ControllerVariant& v);

// One controller setting (its key as in controller_setting) from the value
// at key of r: a number, xF (text) or, for a switch, true or false.
void read_controller_setting(TableReader& r, const std::string& key, const std::string& setting,
                             const toml::node& n, ControllerVariant& v);

// A disturbance flag in a list at key: its number or its key (0 too, when
// none_allowed).
int read_flag(TableReader& r, const toml::node& node, const std::string& key, bool none_allowed);
// An entry of a table at node (of r, at key): its number (an integer or
// text) or its key, by number_or_key.
int number_or_key_at(TableReader& r, const toml::node& node, const std::string& key, NameTable table);
// The same for the value at key of an element table (valve, loop, flag,
// setpoint); element: the table holding it, for the line of a missing key.
int numbered(TableReader& r, const toml::node& element, const std::string& key, NameTable table);

// A time in hours from a TOML value at key: a number (its range is
// check_scenario's).
double read_hours(TableReader& r, const toml::node& node, const std::string& key);

// The node at a field's key ("faults[2].onset_h", lists 1-based), null when
// the table has none.
const toml::node* node_at(const toml::table& t, const std::string& field);

// check_scenario on s read from table t of file (its keys under prefix, ""
// or "base."): a refusal becomes the file's InputError at the line of the
// key it names.
void check_read(const toml::table& t, const std::string& file, const std::string& prefix, const Scenario& s,
                const ScenarioCheck& how);

}  // namespace plantsim::toml_reading
