// The exponential core shared by exp and pow, in its two precisions, and the
// final rounding of each. Both cores reduce z = k ln2/128 + r with an integer
// k and |r| <= ln2/256 (+ a hair), so exp(z) = 2^m * 2^(j/128) * exp(r) with
// k = 128 m + j; they return the value y = 2^(j/128) exp(r), in [0.99, 2.02),
// and the exponent m. docs/exact_math.md derives the error bounds.
#pragma once

#include <cstdint>

#include "numerics/error_free.h"
#include "numerics/exact_math.h"
#include "numerics/exact_math_tables.h"
#include "numerics/expansion.h"

namespace numerics::detail {

// Relative error bound of the fast core's y (docs/exact_math.md, exp).
constexpr double kFastExpError = 0x1p-72;
// Relative error bound of the accurate cores' values, exp and pow alike.
constexpr double kAccurateError = 0x1p-128;

// The nearest integer to z * 128/ln2 (|z| <= 746), split as k = 128 m + j
// with 0 <= j < 128.
struct Reduction {
  double k;  // the integer, as a double
  int m;     // power of two of the result
  int j;     // index into tables::kExp2
};

inline Reduction reduce(double z) {
  const double shifter = 0x1.8p52;  // adding it rounds to an integer
  const double k = (z * tables::k128OverLn2 + shifter) - shifter;
  // k + 2^30 is a non-negative integer below 2^31, so its bits give j and m.
  const auto biased = static_cast<std::uint32_t>(k + 1073741824.0);
  return {k, static_cast<int>(biased >> 7) - (1 << 23), static_cast<int>(biased & 127u)};
}

// y = yh + yl ~ 2^(j/128) exp(zh + zl - k ln2/128) for |zh| <= 746 and
// |zl| <= 2^-40; relative error below kFastExpError.
inline void exp_fast_core(double zh, double zl, const Reduction& red, double& yh, double& yl) {
  const double* c = tables::kLn2Over128;
  // r = zh - k c0 - k c1 - k c2 + zl: the first difference is exact (k c0 is
  // exact, and it lies within a factor two of zh whenever k != 0).
  const double a = zh - red.k * c[0];
  double p1, p2, s, e;
  two_prod(red.k, c[1], p1, p2);
  two_sum(a, -p1, s, e);
  double rh, rl;
  two_sum(s, ((e - p2) - red.k * c[2]) + zl, rh, rl);

  // exp(r) - 1 = r + r^2/2 + r^3/6 + ... + r^7/5040, the first two terms in
  // double-double, the rest (below 2^-28) in double.
  double s1, s2;
  two_prod(rh, rh, s1, s2);
  const double tail =
      (s1 * rh) *
      (1.0 / 6 + rh * (1.0 / 24 + rh * (1.0 / 120 + rh * (1.0 / 720 + rh * (1.0 / 5040)))));
  double u, v;
  fast_two_sum(rh, 0.5 * s1, u, v);
  const double lo = v + (tail + ((0.5 * s2 + rl) + rh * rl));

  // y = T (1 + u + lo), T = th + tm.
  const double th = tables::kExp2[red.j][0];
  const double tm = tables::kExp2[red.j][1];
  double w1, w2, t;
  two_prod(th, u, w1, w2);
  fast_two_sum(th, w1, yh, t);
  const double low = t + (w2 + (th * lo + (tm + tm * u)));
  fast_two_sum(yh, low, yh, yl);
}

// The correctly rounded y * 2^m if every value within err of yh + yl rounds
// the same way and the result is a normal double or overflows; false
// otherwise (the accurate path then decides).
inline bool round_fast(double yh, double yl, double err, int m, double& result) {
  if (m < -1021) return false;  // y 2^m may be subnormal
  const double up = yh + (yl + err);
  const double down = yh + (yl - err);
  if (up != down) return false;
  result = scale(up, m);
  return true;
}

// exp(z) for an expansion z with |z| <= 746 (at most three components):
// returns y = 2^(j/128) exp(r) with relative error below 2^-130 and sets m.
Expansion exp_accurate_core(const Expansion& z, int& m);

// The correctly rounded v * 2^m, for a value v in [0.99, 2.02) known to
// within err (absolute, in the units of v). Where even v -+ err lies on both
// sides of a midpoint between two doubles, the exact value is taken to be
// that midpoint and rounded to even; `midpoint` then tells so.
double round_accurate(const Expansion& v, double err, int m, bool& midpoint);

// The correctly rounded exp(z) by the accurate core, counted in `counts`
// when given.
double exp_accurate(const Expansion& z, PathCounts* counts);

}  // namespace numerics::detail
