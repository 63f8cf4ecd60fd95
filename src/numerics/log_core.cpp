// The logarithm's accurate path (numerics/log_core.h).
#include "numerics/log_core.h"

namespace numerics::detail {

Expansion log_accurate(const LogReduction& red) {
  Expansion t;
  grow(t, red.tl);
  grow(t, red.th);
  // ln(1 + t) = t (1 - t (1/2 - t (1/3 - ...))) to the term t^18/18; the
  // rest is below 2^-170 relative (|t| <= 2^-9).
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
