// Doubles as the shortest text that reads back to the same double, the same
// on every platform (std::to_chars, no locale).
#pragma once

#include <charconv>
#include <cmath>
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

// A double as a JSON value: JSON has no NaN or infinity, so those are null.
inline std::string json_number(double v) { return std::isfinite(v) ? number_text(v) : "null"; }

// "nan", "inf" or "-inf" for a double that is not finite (for messages and
// the failed record of a run); the number's text otherwise.
inline std::string nonfinite_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return number_text(v);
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
