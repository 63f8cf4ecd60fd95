// The one message of the library for a number outside its table, and the
// text of a double in the library's messages.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

#include "numerics/float_model.h"

namespace plantsim {

// Every digit that tells the double apart (%.17g).
inline std::string value_text(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

inline void check_number(const char* what, int k, int count) {
  if (k < 1 || k > count)
    throw std::out_of_range(std::string(what) + " " + std::to_string(k) +
                            " does not exist: allowed are 1 to " + std::to_string(count));
}

}  // namespace plantsim
