// An entry of one of the plant's or the controller's tables named by a user
// as text: its 1-based number ("6") or its key ("feed_3_loss"). The one
// lookup behind every host that takes such a name: the command line, the
// scenario and grid files, the plug-ins, the Python package and the console.
#pragma once

#include <string_view>

namespace plantsim {

// The tables a user names entries of (names.h, control.h).
enum class NameTable { measurement, valve, disturbance, limit, state, walk, loop, setpoint };

// The entry's 1-based number. Throws std::invalid_argument saying what was
// wrong and what is allowed: "unknown valve 13: allowed are 1 to 12 or a
// key", "'6.5' must be a whole number: allowed are 1 to 20 or a key", or,
// for text that is not a key, the unknown key with the known ones listed.
int number_or_key(NameTable table, std::string_view text);

// The word for an entry of the table in messages ("disturbance flag") and
// the number of its entries.
const char* name_table_what(NameTable table);
int name_table_count(NameTable table);

}  // namespace plantsim
