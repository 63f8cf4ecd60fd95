#include "number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace console {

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

}  // namespace console
