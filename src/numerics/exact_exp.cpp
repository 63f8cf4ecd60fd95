// exp: the quick core in double, which decides all but about one call in 60;
// the fast double-double core for those; and the accurate core for the rare
// arguments whose fast value still lies too close to a midpoint between two
// doubles to decide the rounding (about one in 2^18), or whose result is
// subnormal.
#include <limits>

#include "numerics/exact_math.h"
#include "numerics/exp_core.h"

namespace numerics {

namespace {

double exp_with(double x, PathCounts* counts) {
  // Beyond ln(2^1024) the result overflows, below ln(2^-1075) it rounds to
  // zero; both thresholds are passed with room to spare (NaN fails both).
  if (!(x < 709.79)) return x != x ? x + x : std::numeric_limits<double>::infinity();
  if (x < -745.2) return 0.0;
  double result;
  if (detail::exp_fast(x, 0.0, 0.0, counts, result)) return result;
  Expansion z;
  grow(z, x);
  return detail::exp_accurate(z, counts);
}

}  // namespace

double exp(double x) {
#ifdef NUMERICS_RECORD_ARGUMENTS
  record_exp_argument(x);
#endif
  return exp_with(x, nullptr);
}

double exp_counting(double x, PathCounts& counts) { return exp_with(x, &counts); }

}  // namespace numerics
