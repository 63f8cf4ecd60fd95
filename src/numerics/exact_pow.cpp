// pow(x, y) = exp(y ln x): ln x in double-double, its product with y, and
// the quick exponential core, then the fast one where the quick one cannot
// decide the rounding; where neither can, ln x, the product and the
// exponential again as expansions. The special values follow C's pow (and
// IEEE 754's): see special_case below.
#include <cmath>
#include <limits>

#include "numerics/exact_math.h"
#include "numerics/exp_core.h"
#include "numerics/log_core.h"

namespace numerics {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// 0 when y is not an integer, 1 when odd, 2 when even (y finite, nonzero).
int integer_kind(double y) {
  const std::uint64_t u = bits_of(y);
  const int biased = static_cast<int>((u >> 52) & 0x7ff);
  if (biased < 1023) return 0;
  if (biased > 1075) return 2;
  const std::uint64_t mantissa = (u & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
  const int fraction_bits = 1075 - biased;
  if (fraction_bits > 0 && (mantissa & ((std::uint64_t(1) << fraction_bits) - 1)) != 0) return 0;
  return ((mantissa >> fraction_bits) & 1) ? 1 : 2;
}

// Results fixed by C's pow for zero, infinite and NaN arguments and for
// negative bases: returns true and sets `result`, or returns false and sets
// `negate` (the result is -|x|^y) for the general case.
bool special_case(double x, double y, double& result, bool& negate) {
  negate = false;
  if (y == 0.0 || x == 1.0) {  // even for a NaN in the other argument
    result = 1.0;
    return true;
  }
  if (x != x || y != y) {
    result = x + y;
    return true;
  }
  const double ax = std::fabs(x);
  if (std::isinf(y)) {
    if (ax == 1.0) result = 1.0;  // x = -1
    else result = (ax < 1.0) == (y < 0.0) ? kInf : 0.0;
    return true;
  }
  if (x > 0.0 && x < kInf) return false;  // the general case
  const int kind = integer_kind(y);
  const bool odd = kind == 1;
  if (x == 0.0) {
    result = y < 0.0 ? (odd ? 1.0 / x : kInf) : (odd ? x : 0.0);
    return true;
  }
  if (std::isinf(x)) {
    const double magnitude = y < 0.0 ? 0.0 : kInf;
    result = (x < 0.0 && odd) ? -magnitude : magnitude;
    return true;
  }
  // x < 0: an integer power, or NaN.
  if (kind == 0) {
    result = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  negate = odd;
  return false;
}

double pow_with(double x, double y, PathCounts* counts) {
  double result, ax = x, sign = 1.0;
  // The common case in one test: x a positive normal double other than 1,
  // and 0 < |y| <= 2^64 (the bit patterns of positive doubles are ordered).
  const std::uint64_t x_bits = bits_of(x), y_magnitude = bits_of(y) & ~(std::uint64_t(1) << 63);
  if (!(x_bits - bits_of(0x1p-1022) < bits_of(kInf) - bits_of(0x1p-1022) && x != 1.0 &&
        y_magnitude - 1 < bits_of(0x1p64))) {
    bool negate;
    if (special_case(x, y, result, negate)) return result;
    ax = std::fabs(x);
    sign = negate ? -1.0 : 1.0;
    if (ax == 1.0) return sign;  // x = -1 to an integer power
    // For ax != 1, |ln ax| >= 2^-53, so beyond |y| = 2^64 the result over-
    // or underflows; below it, the products stay finite.
    if (std::fabs(y) > 0x1p64) return sign * (((ax > 1.0) == (y > 0.0)) ? kInf : 0.0);
  }

  const detail::LogReduction red = detail::reduce_log(ax);
  double lh, ll, zh, zl, p;
  detail::log_fast(red, lh, ll);
  near_two_prod(y, lh, zh, p);
  fast_two_sum(zh, p + y * ll, zh, zl);
  // Past ln(2^1024) and ln(2^-1075) with room for every error bound.
  if (zh > 710.0) return sign * kInf;
  if (zh < -746.0) return sign * 0.0;

  // ln x to 2^-69 makes z wrong by up to 2^-68.9 |z|, and exp(z) by as much
  // relatively; each core adds its own.
  const double z_error = 0x1p-68 * std::fabs(zh);
  if (detail::exp_fast(zh, zl, z_error, counts, result)) return sign * result;

  Expansion z;
  grow(z, y);
  z = multiply(z, detail::log_accurate(red));
  return sign * detail::exp_accurate(z, counts);
}

}  // namespace

double pow(double x, double y) {
#ifdef NUMERICS_RECORD_ARGUMENTS
  record_pow_arguments(x, y);
#endif
  return pow_with(x, y, nullptr);
}

double pow_counting(double x, double y, PathCounts& counts) { return pow_with(x, y, &counts); }

}  // namespace numerics
