// Doubles as text: the shortest text that reads back to the same double, in
// the form std::to_chars gives it (fixed or scientific, whichever is
// shorter; fixed on a tie; "nan", "inf" with their signs), the same on every
// platform and in every locale. Every number the library writes goes
// through here: run files, JSON documents, tables and messages.
#pragma once

#include <string>

namespace plantsim {

void append_number(std::string& out, double v);
std::string number_text(double v);
// A number in a message: number_text, but a whole number of up to 15
// digits in all its digits ("from 0 to 1000000", not "1e+06").
std::string message_number(double v);
// As number_text, but a NaN is "nan" whatever its sign bit: for messages
// and records that name a value that is not finite ("nan", "inf", "-inf").
std::string nonfinite_text(double v);
// v rounded to `significant` digits (1 to 17) first, then written as above:
// for tables a person reads ("114.436" for 114.43647235479158).
std::string number_text(double v, int significant);

}  // namespace plantsim
