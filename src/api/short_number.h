// Numbers in messages: six significant digits at most ("1e+308", "0.0001",
// "nan"), so a message never turns into a 300-digit number. printf's %g
// works in every C++ library the project builds with (the WebAssembly one
// has no floating-point to_chars); a locale's decimal comma becomes a point.
#pragma once

#include <cstdio>
#include <string>

namespace plantsim {

inline std::string short_number(double v) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%.6g", v);
  std::string s(buf, n > 0 ? size_t(n) : 0);
  for (char& c : s)
    if (c == ',') c = '.';
  return s;
}

}  // namespace plantsim
