// Table entries by number or key.
#include "plantsim/number_or_key.h"

#include <stdexcept>
#include <string>

#include "plantsim/control.h"
#include "plantsim/names.h"
#include "numerics/float_model.h"

namespace plantsim {

namespace {

struct TableUse {
  const char* what;                   // the word for an entry, in messages
  int count;                          // entries, numbered 1..count
  int (*by_key)(std::string_view);    // the table's own key lookup (its message lists the keys)
};

TableUse use_of(NameTable t) {
  switch (t) {
    case NameTable::measurement: return {"measurement", kMeasCount, &measurement_number};
    case NameTable::valve: return {"valve", kValveCount, &valve_number};
    case NameTable::disturbance: return {"disturbance flag", kFlagCount, &disturbance_number};
    case NameTable::limit: return {"operating limit", kLimitCount, &limit_number};
    case NameTable::state: return {"state", kStateNameCount, &state_number};
    case NameTable::walk: return {"random-walk process", kWalkNameCount, &walk_number};
    case NameTable::loop: return {"loop", loop_count(), &loop_number};
    case NameTable::setpoint: return {"setpoint", setpoint_count(), &setpoint_number};
  }
  throw std::invalid_argument("not a table of names");
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const char* name_table_what(NameTable table) { return use_of(table).what; }
int name_table_count(NameTable table) { return use_of(table).count; }

int number_or_key(NameTable table, std::string_view text) {
  const TableUse t = use_of(table);
  const std::string allowed = "allowed are 1 to " + std::to_string(t.count) + " or a key";
  // Keys begin with a letter; text that begins as a number is taken as one.
  const bool numeric = !text.empty() && (is_digit(text[0]) || text[0] == '-' || text[0] == '+' || text[0] == '.');
  if (!numeric) return t.by_key(text);
  long n = 0;
  for (char c : text) {
    if (!is_digit(c))
      throw std::invalid_argument("'" + std::string(text) + "' must be a whole number: " + allowed);
    // Past the count already: no need to read more digits (nor to overflow).
    if (n <= t.count) n = n * 10 + (c - '0');
  }
  if (n < 1 || n > t.count)
    throw std::invalid_argument("unknown " + std::string(t.what) + " " + std::string(text) + ": " + allowed);
  return int(n);
}

}  // namespace plantsim
