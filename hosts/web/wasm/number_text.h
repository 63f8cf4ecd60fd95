// Doubles as the shortest text that reads back to the same double, in the
// form std::to_chars gives it (fixed or scientific, whichever is shorter;
// fixed on a tie). The WebAssembly toolchain's C++ library has no
// floating-point to_chars, so this builds the same text from printf's
// correctly rounded digits; a test compares the two natively.
#pragma once

#include <string>

namespace console {

void append_number(std::string& out, double v);

}  // namespace console
