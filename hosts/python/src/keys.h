// Arguments that name an entry of one of the plant's tables: either its
// 1-based number, as in the tables and in the C++ library, or its key.
#pragma once

#include <string>
#include <variant>

namespace plantsim_python {

using NumberOrKey = std::variant<int, std::string>;

// The 1-based number; a key is looked up with number_of_key (which throws
// std::invalid_argument naming an unknown key). Range checks stay with the
// library call the number goes to.
template <class Lookup>
int number_of(const NumberOrKey& k, Lookup number_of_key) {
  if (const int* n = std::get_if<int>(&k)) return *n;
  return number_of_key(std::get<std::string>(k));
}

}  // namespace plantsim_python
