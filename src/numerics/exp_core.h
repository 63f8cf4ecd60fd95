// The exponential core shared by exp and pow, in its three precisions (quick
// in double, fast in double-double, accurate in expansions), and the final
// rounding of each. All reduce z = k ln2/256 + r with an integer k and
// |r| <= ln2/512 (+ a hair), so exp(z) = 2^m * 2^(j/256) * exp(r) with
// k = 256 m + j; they return the value y = 2^(j/256) exp(r), in [0.99, 2.01),
// and the exponent m. docs/exact_math.md derives the error bounds.
#pragma once

#include <cstdint>

#include "numerics/error_free.h"
#include "numerics/exact_math.h"
#include "numerics/exact_math_tables.h"
#include "numerics/expansion.h"

namespace numerics::detail {

// Relative error bounds of the quick and the fast core's y, and the
// accurate cores' values, exp and pow alike (docs/exact_math.md, exp).
constexpr double kQuickExpError = 0x1.2p-59;
constexpr double kFastExpError = 0x1p-71;
constexpr double kAccurateError = 0x1p-128;

// The nearest integer to z * 256/ln2 (|z| <= 746), split as k = 256 m + j
// with 0 <= j < 256.
struct Reduction {
  double k;  // the integer, as a double
  int m;     // power of two of the result
  int j;     // index into tables::kExp2
};

inline Reduction reduce(double z) {
  const double shifter = 0x1.8p52;  // adding it rounds to an integer
  const double k = (z * tables::k256OverLn2 + shifter) - shifter;
  // k + 2^30 is a non-negative integer below 2^31, so its bits give j and m.
  const auto biased = static_cast<std::uint32_t>(k + 1073741824.0);
  return {k, static_cast<int>(biased >> 8) - (1 << 22), static_cast<int>(biased & 255u)};
}

// y = yh + yl ~ 2^(j/256) exp(zh + zl - k ln2/256) in plain double, for
// |zh| <= 746 and |zl| <= 2^-43; relative error below kQuickExpError. Most
// calls are decided here; the rest go to the fast core.
inline void exp_quick_core(double zh, double zl, const Reduction& red, double& yh, double& yl) {
  const double* c = tables::kLn2Over256;
  const double r = ((zh - red.k * c[0]) - red.k * c[1]) + (zl - red.k * c[2]);
  const double r2 = r * r;
  const double q = r2 * ((0.5 + r * (1.0 / 6)) + r2 * (1.0 / 24 + r * (1.0 / 120)));
  const double* T = tables::kExp2[red.j];
  yh = T[0];
  yl = T[1] + (T[0] + T[1]) * (r + q);
}

// y = yh + yl ~ 2^(j/256) exp(zh + zl - k ln2/256) for |zh| <= 746 and
// |zl| <= 2^-43; relative error below kFastExpError. (yl is not reduced to
// half a unit of yh: the rounding test needs only the sum.)
inline void exp_fast_core(double zh, double zl, const Reduction& red, double& yh, double& yl) {
  const double* c = tables::kLn2Over256;
  // r = rh + rl = zh - k c0 - k c1 - k c2: k c0 and k c1 are exact (34-bit
  // parts, |k| < 2^19), and so is the first difference (k c0 lies within a
  // factor two of zh whenever k != 0). |rl| <= 2^-62.
  double rh, e;
  two_sum(zh - red.k * c[0], -(red.k * c[1]), rh, e);
  const double rl = e - red.k * c[2];

  // exp(r) - 1 = rh + rh^2/2 + rh^3/6 + ... + rh^6/720 + rl (1 + rh), the
  // first sum without error, the terms from r^3 on (below 2^-31) in double.
  const double r2 = rh * rh;
  const double tail = (r2 * rh) * ((1.0 / 6 + rh * (1.0 / 24)) + r2 * (1.0 / 120 + rh * (1.0 / 720)));
  double u, v;
  fast_two_sum(rh, 0.5 * r2, u, v);
  const double q_lo = v + (tail + (rl + rh * rl));

  // y = T (1 + u + q_lo) (1 + zl) with T = t0 + t1 (+ parts below 2^-80):
  // t0 has 27 bits, so t0 times the upper half of u is exact.
  const double* T = tables::kExp2[red.j];
  double u_hi, u_lo, w;
  cut26(u, u_hi, u_lo);
  fast_two_sum(T[0], T[0] * u_hi, yh, w);
  const double low = w + (T[0] * (u_lo + q_lo) + (T[1] + T[1] * (u + q_lo)));
  yl = low + (yh + low) * zl;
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

// The correctly rounded exp(zh + zl) by the quick core, or by the fast core
// where the quick one cannot decide the rounding (counted in `counts` when
// given); false where neither can. z_error is the relative error that z
// itself brings (0 for exp), added to each core's bound. Ranges as for the
// cores.
inline bool exp_fast(double zh, double zl, double z_error, PathCounts* counts, double& result) {
  const Reduction red = reduce(zh);
  double yh, yl;
  exp_quick_core(zh, zl, red, yh, yl);
  bool decided = round_fast(yh, yl, (kQuickExpError + z_error) * yh, red.m, result);
  if (!decided) {
    exp_fast_core(zh, zl, red, yh, yl);
    decided = round_fast(yh, yl, (kFastExpError + z_error) * yh, red.m, result);
  }
  if (decided && counts) ++counts->fast;
  return decided;
}

// exp(z) for an expansion z with |z| <= 746 (at most three components):
// returns y = 2^(j/256) exp(r) with relative error below 2^-130 and sets m.
Expansion exp_accurate_core(const Expansion& z, int& m);

// The correctly rounded v * 2^m, for a value v in [0.99, 2.01) known to
// within err (absolute, in the units of v). Where even v -+ err lies on both
// sides of a midpoint between two doubles, the exact value is taken to be
// that midpoint and rounded to even; `midpoint` then tells so.
double round_accurate(const Expansion& v, double err, int m, bool& midpoint);

// The correctly rounded exp(z) by the accurate core, counted in `counts`
// when given.
double exp_accurate(const Expansion& z, PathCounts* counts);

}  // namespace numerics::detail
