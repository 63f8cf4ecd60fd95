// The one message of the library for a number or a key outside its table,
// the lookups in a table of names by number and by key, and a name the user
// gave as a message shows it.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "numerics/float_model.h"

namespace plantsim {

// A name the user gave, as a message shows it: a NUL or another control
// byte as \0 or \xNN, so that the message is not cut where a C string
// would end and the user sees why "split\0x" is not "split".
inline std::string shown_name(std::string_view s) {
  std::string out;
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u == 0) {
      out += "\\0";
    } else if (u < 0x20 || u == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(u));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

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
  throw std::invalid_argument("unknown " + std::string(what) + " key '" + shown_name(key) +
                              "'; known keys: " + keys);
}

}  // namespace plantsim
