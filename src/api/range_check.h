// The one message of the library for a number or a key outside its table,
// the lookups in a table of names by number and by key.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "numerics/float_model.h"

namespace plantsim {

inline void check_number(const char* what, int k, int count) {
  if (k < 1 || k > count)
    throw std::out_of_range(std::string(what) + " " + std::to_string(k) +
                            " does not exist: allowed are 1 to " + std::to_string(count));
}

// Entry k (1-based) of a table of names.
template <class Name, int N>
const Name& by_number(const Name (&table)[N], const char* what, int k) {
  check_number(what, k, N);
  return table[k - 1];
}

// The number of the entry whose key is `key`; an unknown key's message
// lists the known ones.
template <class Name, int N>
int by_key(const Name (&table)[N], const char* what, std::string_view key) {
  for (const Name& n : table)
    if (key == n.key) return n.number;
  std::string keys;
  for (const Name& n : table) keys += std::string(keys.empty() ? "" : ", ") + n.key;
  throw std::invalid_argument("unknown " + std::string(what) + " key '" + std::string(key) +
                              "'; known keys: " + keys);
}

}  // namespace plantsim
