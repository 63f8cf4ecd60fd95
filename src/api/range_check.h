// The one message of the library for a number outside its table.
#pragma once

#include <stdexcept>
#include <string>

#include "numerics/float_model.h"

namespace plantsim {

inline void check_number(const char* what, int k, int count) {
  if (k < 1 || k > count)
    throw std::out_of_range(std::string(what) + " " + std::to_string(k) +
                            " does not exist: allowed are 1 to " + std::to_string(count));
}

}  // namespace plantsim
