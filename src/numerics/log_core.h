// The logarithm for pow: ln x = e ln2 - ln(c) + ln(1 + t), where x = 2^e m,
// c is the table's inverse for the cell of m and t = m c - 1, exact as a sum
// of two doubles with |t| <= 2^-9. Two precisions: double-double for the fast
// path, an expansion for the accurate one (docs/exact_math.md, log).
#pragma once

#include <cstdint>

#include "numerics/error_free.h"
#include "numerics/exact_math_tables.h"
#include "numerics/expansion.h"

namespace numerics::detail {

struct LogReduction {
  double e;   // exponent, |e| <= 1075
  int cell;   // table cell of the mantissa
  double th;  // t, leading part
  double tl;  // t, exact remainder
};

// For finite x > 0 (subnormals included).
inline LogReduction reduce_log(double x) {
  int extra = 0;
  if (x < 0x1p-1022) {  // subnormal: scale into the normal range first
    x *= 0x1p54;
    extra = -54;
  }
  const std::uint64_t u = bits_of(x);
  int e = static_cast<int>(u >> 52) - 1023 + extra;
  const int cell = static_cast<int>((u >> 43) & 511u);
  // The mantissa m in [1, 2), and m_hi, m cut to 42 bits.
  const std::uint64_t fraction = u & ((std::uint64_t(1) << 52) - 1);
  const std::uint64_t one = std::uint64_t(1023) << 52;
  const std::uint64_t cut = (std::uint64_t(1) << tables::kLogInverseBits) - 1;
  double m = double_of(fraction | one);
  double m_hi = double_of((fraction & ~cut) | one);
  if (cell >= tables::kLogHalveFrom) {
    m *= 0.5;
    m_hi *= 0.5;
    e += 1;
  }
  // t = m c - 1 = (m_hi c - 1) + (m - m_hi) c: both products are exact (42
  // and 11 bits, 11 and 11 bits), and m_hi c lies within 2^-8 of 1, so the
  // first difference is exact too.
  const double c = tables::kLogInverse[cell];
  double th, tl;
  two_sum(m_hi * c - 1.0, (m - m_hi) * c, th, tl);
  return {double(e), cell, th, tl};
}

// ln x = lh + ll with relative error below 2^-69.
inline void log_fast(const LogReduction& red, double& lh, double& ll) {
  const double th = red.th, tl = red.tl;
  // ln(1 + t) = t - t^2/2 + t^3 (1/3 - t/4 + ... - t^5/8) + tl (1 - th + th^2)
  // to within 2^-75 |t| (|t| <= 2^-9): th^2 = sq_hi + sq_lo with sq_hi = hi^2
  // exact (hi the upper half of th), the cubic part (below 2^-28) in double.
  double hi, lo;
  cut26(th, hi, lo);
  const double sq_hi = hi * hi;
  const double sq_lo = (hi + th) * lo;
  const double t2 = th * th;
  const double cubic = (t2 * th) * ((1.0 / 3 + th * (-1.0 / 4)) +
                                    t2 * ((1.0 / 5 + th * (-1.0 / 6)) + t2 * (1.0 / 7 + th * (-1.0 / 8))));
  const double linear_low = (tl - th * tl) + t2 * tl;

  // ln x = e ln2 + L + ln(1 + t): the leading terms summed without error;
  // each sum has its larger part first (or a zero one).
  const double* L = tables::kLogMinusLn[red.cell];
  double a, b, c, d;
  fast_two_sum(red.e * tables::kLn2[0], L[0], a, b);  // the product is exact: |e| < 2^11
  fast_two_sum(a, th, a, c);
  fast_two_sum(a, -0.5 * sq_hi, a, d);
  const double lo_sum =
      (((linear_low - 0.5 * sq_lo) + cubic) + (L[1] + red.e * tables::kLn2[1])) + ((b + c) + d);
  fast_two_sum(a, lo_sum, lh, ll);
}

// ln x as an expansion of three doubles, relative error below 2^-139.
Expansion log_accurate(const LogReduction& red);

}  // namespace numerics::detail
