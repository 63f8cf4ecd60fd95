// Arguments that name an entry of one of the plant's tables: either its
// 1-based number, as in the tables and in the C++ library, or its key.
#pragma once

#include <string>
#include <variant>

#include "plantsim/number_or_key.h"

namespace plantsim_python {

using NumberOrKey = std::variant<int, std::string>;

// The 1-based number; a key (or a number written as text) is looked up by
// the library's number_or_key, which throws std::invalid_argument for an
// unknown one. Range checks of a number stay with the library call it goes
// to.
inline int number_of(const NumberOrKey& k, plantsim::NameTable table) {
  if (const int* n = std::get_if<int>(&k)) return *n;
  return plantsim::number_or_key(table, std::get<std::string>(k));
}

}  // namespace plantsim_python
