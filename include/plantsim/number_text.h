// Doubles as text: the shortest text that reads back to the same double, in
// the form std::to_chars gives it (fixed or scientific, whichever is
// shorter; fixed on a tie; "nan", "inf" with their signs), the same on every
// platform and in every locale. Every number the library writes goes
// through here: run files, JSON documents and messages.
#pragma once

#include <string>

namespace plantsim {

void append_number(std::string& out, double v);
std::string number_text(double v);
// v rounded to `significant` digits (1 to 17) first, then written as above:
// for tables a person reads ("114.436" for 114.43647235479158).
std::string number_text(double v, int significant);

}  // namespace plantsim
