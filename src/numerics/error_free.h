// Error-free transformations of IEEE doubles under round to nearest: the
// rounded result of a sum or product together with its exact rounding error.
// They rely only on correctly rounded +, -, * in binary64 (no fused
// multiply-add: the build has -ffp-contract=off) and hold for every finite
// operand whose results neither overflow nor underflow.
#pragma once

#include <cstdint>
#include <cstring>

#include "numerics/float_model.h"

namespace numerics {

// a + b = s + e exactly, for any a, b (six operations, no branch).
inline void two_sum(double a, double b, double& s, double& e) {
  s = a + b;
  const double bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

// a + b = s + e exactly, provided a == 0 or exponent(a) >= exponent(b).
inline void fast_two_sum(double a, double b, double& s, double& e) {
  s = a + b;
  e = b - (s - a);
}

// a = hi + lo with hi holding the upper 26 bits of a's significand and lo the
// rest (so each fits in 26 bits plus sign); |a| < 2^995 keeps it finite.
inline void split(double a, double& hi, double& lo) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  hi = c - (c - a);
  lo = a - hi;
}

// p = a * b rounded and e = its error, from the halves a = ah + al and
// b = bh + bl: Dekker's product, exact when each half has at most 26 bits
// (plus sign), as split gives them.
inline void product_of_halves(double a, double b, double ah, double al, double bh, double bl, double& p,
                              double& e) {
  p = a * b;
  e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// a * b = p + e exactly, provided |a|, |b| < 2^995 and the product does not
// underflow (below that its error is at most a few 2^-1074).
inline void two_prod(double a, double b, double& p, double& e) {
  double ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  product_of_halves(a, b, ah, al, bh, bl, p, e);
}

inline std::uint64_t bits_of(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

inline double double_of(std::uint64_t u) {
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

// x = hi + lo with hi = x cut to its upper 26 significant bits (so that hi^2,
// and hi times any 27-bit number, are exact) and lo = x - hi exactly.
inline void cut26(double x, double& hi, double& lo) {
  hi = double_of(bits_of(x) & ~((std::uint64_t(1) << 27) - 1));
  lo = x - hi;
}

// a * b = p + e to within 2^-104 |a b|, from halves cut by bit mask (the
// low halves have up to 27 bits, so their product and the sums with it may
// round): cheaper than two_prod where that suffices. Same range conditions.
inline void near_two_prod(double a, double b, double& p, double& e) {
  double ah, al, bh, bl;
  cut26(a, ah, al);
  cut26(b, bh, bl);
  product_of_halves(a, b, ah, al, bh, bl, p, e);
}

// 2^e for -1022 <= e <= 1023, formed from its bit pattern.
inline double power_of_two(int e) { return double_of(std::uint64_t(e + 1023) << 52); }

// x * 2^e with a single rounding (to a subnormal or to infinity where the
// result falls there), for |e| up to about 2000.
inline double scale(double x, int e) {
  if (e > 1000) return (x * power_of_two(1000)) * power_of_two(e - 1000);
  if (e < -1000) return (x * power_of_two(-1000)) * power_of_two(e + 1000);
  return x * power_of_two(e);
}

}  // namespace numerics
