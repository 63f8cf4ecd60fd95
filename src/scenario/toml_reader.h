// Reading TOML tables with the errors a user can act on: every problem names
// the file, the line and the dotted key. Keys not asked for are errors, so a
// typo never passes silently. Shared by scenario and grid files.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <toml++/toml.h>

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
  bool peek_string(const std::string& key) const;  // present and a string; not "asked"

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

// A disturbance flag in a list at key: its number or its key (0 too, when
// none_allowed).
int read_flag(TableReader& r, const toml::node& node, const std::string& key, bool none_allowed);
// An entry of a table (valve, loop, flag, setpoint) at key: its number
// 1..count or its key; element: the table holding it, for the line of a
// missing key.
int numbered(TableReader& r, const toml::node& element, const std::string& key, const char* what,
             int count, int (*by_key)(std::string_view));

// A time in hours from a TOML value at key (number >= 0).
double read_hours(TableReader& r, const toml::node& node, const std::string& key);

}  // namespace plantsim::toml_reading
