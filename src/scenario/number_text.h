// Doubles as the shortest text that reads back to the same double, the same
// on every platform (std::to_chars, no locale).
#pragma once

#include <charconv>
#include <string>

namespace plantsim {

inline void append_number(std::string& out, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

inline std::string number_text(double v) {
  std::string s;
  append_number(s, v);
  return s;
}

// A JSON string literal (quotes and the few escapes our names can need).
inline std::string json_string(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') o += '\\';
    o += c;
  }
  return o + "\"";
}

}  // namespace plantsim
