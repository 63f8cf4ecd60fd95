// Where the C++ library has floating-point std::to_chars, the text is its;
// the WebAssembly toolchain's C++ library has none, so there the same text
// is built from printf's correctly rounded digits (PLANT_PORTABLE_NUMBER_TEXT
// selects that way natively too: a test compares the two).
#include "plantsim/number_text.h"

#include <charconv>

#include "numerics/float_model.h"

#ifndef PLANT_PORTABLE_NUMBER_TEXT
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define PLANT_PORTABLE_NUMBER_TEXT 0
#else
#define PLANT_PORTABLE_NUMBER_TEXT 1
#endif
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace plantsim {

#if !PLANT_PORTABLE_NUMBER_TEXT

void append_number(std::string& out, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

#else

void append_number(std::string& out, double v) {
  if (std::isnan(v)) {
    out += std::signbit(v) ? "-nan" : "nan";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  if (std::signbit(v)) out += '-';
  const double a = std::fabs(v);
  if (a == 0) {
    out += '0';
    return;
  }
  // The fewest significant digits that read back to a. printf rounds
  // correctly, so a precision that reads back stays so when raised: a
  // binary search over 1..17 digits finds the shortest.
  char buf[40];
  int lo = 1, hi = 17;  // hi always reads back
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    std::snprintf(buf, sizeof buf, "%.*e", mid - 1, a);
    if (std::strtod(buf, nullptr) == a) hi = mid;
    else lo = mid + 1;
  }
  std::snprintf(buf, sizeof buf, "%.*e", hi - 1, a);
  // buf is d[.ddd]e±XX: the significant digits and the decimal exponent.
  std::string sig;
  const char* p = buf;
  for (; *p != 'e'; ++p)
    if (*p != '.') sig += *p;
  const int exp10 = std::atoi(p + 1);
  const int n = int(sig.size());

  std::string sci = sig.substr(0, 1);
  if (n > 1) sci += '.' + sig.substr(1);
  char e[16];
  std::snprintf(e, sizeof e, "e%c%02d", exp10 < 0 ? '-' : '+', exp10 < 0 ? -exp10 : exp10);
  sci += e;

  std::string fixed;
  if (exp10 < 0) {
    fixed = "0." + std::string(std::size_t(-exp10 - 1), '0') + sig;
  } else if (exp10 + 1 >= n) {
    // A whole number: its exact digits, as many as the shortest digits
    // padded with zeros would be (the fixed form of to_chars).
    char whole[320];
    std::snprintf(whole, sizeof whole, "%.0f", a);
    fixed = whole;
  } else {
    fixed = sig.substr(0, std::size_t(exp10 + 1)) + '.' + sig.substr(std::size_t(exp10 + 1));
  }
  out += fixed.size() <= sci.size() ? fixed : sci;
}

#endif

std::string number_text(double v) {
  std::string s;
  append_number(s, v);
  return s;
}

std::string message_number(double v) {
  // Exact: a whole double below 1e15 converts to long long without rounding.
  if (v == std::trunc(v) && std::fabs(v) < 1e15 && !(v == 0 && std::signbit(v)))
    return std::to_string(static_cast<long long>(v));
  return number_text(v);
}

std::string nonfinite_text(double v) { return std::isnan(v) ? "nan" : number_text(v); }

std::string number_text(double v, int significant) {
  if (!std::isfinite(v)) return number_text(v);
  // printf rounds v correctly to that many digits; the double nearest to
  // them is written in its shortest form.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.*e", significant < 1 ? 0 : significant > 17 ? 16 : significant - 1, v);
  return number_text(std::strtod(buf, nullptr));
}

}  // namespace plantsim
