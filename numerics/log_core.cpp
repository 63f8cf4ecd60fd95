// The logarithm's two precisions (numerics/log_core.h).
#include "numerics/log_core.h"

#include "numerics/exact_math_tables.h"

namespace numerics::detail {

LogReduction reduce_log(double x) {
  int extra = 0;
  if (x < 0x1p-1022) {  // subnormal: scale into the normal range first
    x *= 0x1p54;
    extra = -54;
  }
  const std::uint64_t u = bits_of(x);
  int e = static_cast<int>(u >> 52) - 1023 + extra;
  const int cell = static_cast<int>((u >> 44) & 255u);
  double m = double_of((u & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1023) << 52));
  if (cell >= tables::kLogHalveFrom) {
    m *= 0.5;
    e += 1;
  }
  double h, l, th, tl;
  two_prod(m, tables::kLogInverse[cell], h, l);
  // h is within 2^-8 of 1, so h - 1 is exact and at least as large as l.
  fast_two_sum(h - 1.0, l, th, tl);
  return {double(e), cell, th, tl};
}

void log_fast(const LogReduction& red, double& lh, double& ll) {
  const double th = red.th, tl = red.tl;
  // ln(1 + t) = t - t^2/2 + t^3/3 + t^3 rest(t) + (tl - th tl + th^2 tl)
  // to the term t^10/10: th^2 = s1 + s2 and th^3/3 = d1 + d2 + ... nearly
  // exactly, rest (below 2^-34 relative to t) in double.
  double s1, s2, c1, c2, d1, d2;
  two_prod(th, th, s1, s2);
  two_prod(s1, th, c1, c2);  // th^3 = c1 + c2 + s2 th
  const double* third = tables::kInverse[3];
  two_prod(c1, third[0], d1, d2);
  const double rest =
      th * (-1.0 / 4 +
            th * (1.0 / 5 + th * (-1.0 / 6 + th * (1.0 / 7 + th * (-1.0 / 8 + th * (1.0 / 9 + th * (-1.0 / 10)))))));
  const double cubic_low = d2 + ((c1 * third[1] + (c2 + s2 * th) * third[0]) + c1 * rest);
  const double linear_low = (tl - th * tl) + s1 * tl;

  // ln x = e ln2 + L + ln(1 + t): the leading terms summed without error.
  const double* L = tables::kLogMinusLn[red.cell];
  double a, b, c, d, f;
  two_sum(red.e * tables::kLn2[0], L[0], a, b);  // the product is exact: |e| < 2^11
  two_sum(a, th, a, c);
  two_sum(a, -0.5 * s1, a, d);
  two_sum(a, d1, a, f);
  const double lo = (((linear_low - 0.5 * s2) + cubic_low) + (L[1] + red.e * tables::kLn2[1])) + ((b + c) + (d + f));
  two_sum(a, lo, lh, ll);
}

Expansion log_accurate(const LogReduction& red) {
  Expansion t;
  grow(t, red.tl);
  grow(t, red.th);
  // ln(1 + t) = t (1 - t (1/2 - t (1/3 - ...))) to the term t^18/18; the
  // rest is below 2^-148 relative.
  auto coefficient = [](int k) {
    Expansion c = from_parts(tables::kInverse[k]);
    if (k % 2 == 0)
      for (int i = 0; i < c.n; ++i) c.c[i] = -c.c[i];
    return c;
  };
  Expansion sum = coefficient(18);
  for (int k = 17; k >= 1; --k) {
    sum = multiply(sum, t);
    add(sum, coefficient(k));
    truncate(sum);
  }
  sum = multiply(sum, t);
  for (const double part : tables::kLn2) grow_product(sum, red.e, part);
  for (const double part : tables::kLogMinusLn[red.cell]) grow(sum, part);
  truncate(sum);
  return sum;
}

}  // namespace numerics::detail
