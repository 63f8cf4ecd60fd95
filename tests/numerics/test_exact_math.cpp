// The correctly rounded exp and pow against MPFR: zero differences on random
// arguments in the model's ranges and across all doubles, on special values,
// on exact midpoints and on arguments whose results lie close to one; and
// the error bounds the rounding tests rely on, measured.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "numerics/exact_math.h"
#include "numerics/exp_core.h"
#include "numerics/log_core.h"
#include "tests/numerics/hard_cases.h"
#include "tests/numerics/mpfr_reference.h"

namespace {

using reference::from_bits;
using reference::same;
using reference::uniform;

// The sanitizer build (no NDEBUG) runs a tenth of the random samples.
#ifdef NDEBUG
constexpr long kSamples = 200000;
#else
constexpr long kSamples = 20000;
#endif

// Counts and reports the arguments where exp or pow and MPFR differ.
struct Comparison {
  numerics::PathCounts counts;
  long calls = 0;
  long differences = 0;

  void exp(double x) {
    const double got = numerics::exp_counting(x, counts), want = reference::exp(x);
    ++calls;
    if (!same(got, want) && ++differences <= 10)
      ADD_FAILURE() << std::hexfloat << "exp(" << x << ") = " << got << ", MPFR " << want;
  }
  void pow(double x, double y) {
    const double got = numerics::pow_counting(x, y, counts), want = reference::pow(x, y);
    ++calls;
    if (!same(got, want) && ++differences <= 10)
      ADD_FAILURE() << std::hexfloat << "pow(" << x << ", " << y << ") = " << got << ", MPFR " << want;
  }
};

// The special values of C's exp and pow and their neighbourhood: zeros,
// infinities, NaN, +-1, integers odd and even (also beyond 2^53), halves,
// the overflow and underflow thresholds, the smallest and largest doubles.
std::vector<double> special_values() {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> v = {0.0, inf, std::numeric_limits<double>::quiet_NaN(), 1.0, 0.5, 2.0, 3.0, 2.5,
                           0x1p-1074, 0x1p-1022, 0x1.fffffffffffffp1023, 0x1.fffffffffffffp-1, 0x1.0000000000001p0,
                           0x1p52 + 1, 0x1p53, 0x1p53 + 2, 0x1p64, 0x1p65, 1e-300, 1e300, 709.782712893384,
                           709.79, 745.1332191019411, 745.14, 708.4, 1074.5, double(0.3735f), double(1.1544f)};
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n; ++i) v.push_back(-v[i]);
  return v;
}

TEST(ExactExp, MatchesMpfrInTheModelsRange) {
  // The Arrhenius and vapour-pressure exponents lie well inside [-60, 60].
  std::mt19937_64 g(1);
  Comparison c;
  for (long i = 0; i < 5 * kSamples; ++i) c.exp(-60.0 + 120.0 * uniform(g));
  for (long i = 0; i < kSamples; ++i) c.exp(std::ldexp(uniform(g) - 0.5, -int(g() % 60)));
  EXPECT_EQ(c.differences, 0);
  EXPECT_GT(double(c.counts.fast), 0.999 * double(c.calls));  // the accurate path stays rare
}

TEST(ExactExp, MatchesMpfrOverAllDoubles) {
  std::mt19937_64 g(2);
  Comparison c;
  // Uniform over the range of finite nonzero results (subnormal ones
  // included), random bit patterns (mostly overflow, underflow and NaN),
  // and the special values.
  for (long i = 0; i < kSamples; ++i) c.exp(-746.0 + 1456.0 * uniform(g));
  for (long i = 0; i < kSamples; ++i) c.exp(-745.2 + 37.0 * uniform(g));
  for (long i = 0; i < kSamples; ++i) c.exp(from_bits(g()));
  for (double x : special_values()) c.exp(x);
  EXPECT_EQ(c.differences, 0);
}

TEST(ExactPow, MatchesMpfrAtTheModelsExponents) {
  // Partial pressures to the two rate-law exponents, bases from 1e-3 to 1e5.
  std::mt19937_64 g(3);
  Comparison c;
  for (double y : {double(1.1544f), double(0.3735f)})
    for (long i = 0; i < 2 * kSamples; ++i) c.pow(std::exp(-6.9 + 18.4 * uniform(g)), y);
  EXPECT_EQ(c.differences, 0);
  EXPECT_GT(double(c.counts.fast), 0.999 * double(c.calls));
}

TEST(ExactPow, MatchesMpfrOverAllDoubles) {
  std::mt19937_64 g(4);
  Comparison c;
  for (long i = 0; i < kSamples; ++i) {
    // Any positive base, the exponent chosen so that x^y spans every
    // result from overflow down to the subnormals and zero.
    const double x = from_bits(g() >> 1);
    const double log_x = std::log(x);
    if (!std::isfinite(log_x) || log_x == 0.0) continue;
    c.pow(x, (-760.0 + 1480.0 * uniform(g)) / log_x);
  }
  for (long i = 0; i < kSamples; ++i) {
    // Negative bases to integer powers, odd and even, and small integer
    // bases to integer powers (many exact results).
    const double y = double(std::int64_t(g() % 121) - 60);
    c.pow(-std::exp(-10.0 + 20.0 * uniform(g)), y);
    c.pow(double(g() % 2000) - 1000.0, double(g() % 12));
  }
  for (long i = 0; i < kSamples; ++i) c.pow(from_bits(g()), from_bits(g()));
  for (long i = 0; i < kSamples; ++i) c.pow(from_bits(g()), double(std::int64_t(g() % 41) - 20) * 0.25);
  const std::vector<double> special = special_values();
  for (double x : special)
    for (double y : special) c.pow(x, y);
  EXPECT_EQ(c.differences, 0);
}

// Results that are exactly a midpoint between two doubles, which only
// pow meets: odd squares and cubes of 54 bits, the cube also as
// (a^2)^1.5, fifth powers landing on a subnormal midpoint.
TEST(ExactPow, RoundsExactMidpointsToEven) {
  std::mt19937_64 g(5);
  Comparison c;
  long midpoints = 0;
  for (int i = 0; i < 40; ++i) {
    const double a = double(94906267 + 2 * (g() % 19655000));  // odd, a^2 in [2^53, 2^54)
    c.pow(a, 2.0);
    c.pow(-a * 0x1p-500, 2.0);
    const double b = double(208063 + 2 * (g() % 27000));  // odd, b^3 in [2^53, 2^54)
    c.pow(b, 3.0);
    c.pow(b * b, 1.5);
    const double d = double(3 + 2 * (g() % 770));  // odd, d^5 < 2^53
    c.pow(d * 0x1p-215, 5.0);                      // d^5 2^-1075
    midpoints += 5;
  }
  EXPECT_EQ(c.differences, 0);
  EXPECT_EQ(c.counts.midpoint, std::uint64_t(midpoints));
}

// Arguments found by tests/numerics/find_hard_cases.cpp: results within
// 2^-20 of a last place's half from a midpoint. Those at 21 bits or more lie
// inside the fast paths' error bounds, so the accurate path decides them.
TEST(ExactMath, HardCasesMatchMpfrThroughTheAccuratePath) {
  Comparison c;
  std::uint64_t expected_accurate = 0;
  for (const HardCase& h : kHardCases) {
    const std::uint64_t before = c.counts.accurate;
    if (h.y == 0.0) c.exp(h.x);
    else c.pow(h.x, h.y);
    if (h.bits >= 21.0) {
      ++expected_accurate;
      EXPECT_EQ(c.counts.accurate, before + 1) << std::hexfloat << h.x << " " << h.y;
    }
  }
  EXPECT_EQ(c.differences, 0);
  EXPECT_GE(c.counts.accurate, expected_accurate);
  EXPECT_GT(expected_accurate, 20u);
}

// Relative error of a computed sum of doubles against an exact value.
double relative_error(const double* parts, int n, const reference::Number& exact) {
  reference::Number sum, diff;
  mpfr_set_zero(sum.v, 1);
  for (int i = 0; i < n; ++i) mpfr_add_d(sum.v, sum.v, parts[i], MPFR_RNDN);  // exact at 400 bits
  mpfr_sub(diff.v, sum.v, exact.v, MPFR_RNDN);
  mpfr_div(diff.v, diff.v, exact.v, MPFR_RNDN);
  return std::fabs(mpfr_get_d(diff.v, MPFR_RNDN));
}

// The bounds docs/exact_math.md derives, against the errors measured at
// 400 bits: the quick and the fast exponential core (also with a low part,
// as pow gives it), both logarithms, and the accurate exponential core.
TEST(ExactMath, ErrorBoundsHold) {
  std::mt19937_64 g(6);
  double worst_quick_exp = 0, worst_fast_exp = 0, worst_fast_log = 0, worst_accurate_log = 0,
         worst_accurate_exp = 0;
  reference::Number exact, a;
  for (long i = 0; i < kSamples / 4; ++i) {
    const double zh = -745.0 + 1455.0 * uniform(g);
    const double zl = (uniform(g) - 0.5) * 0x1p-43;
    const numerics::detail::Reduction red = numerics::detail::reduce(zh);
    mpfr_set_d(exact.v, zh, MPFR_RNDN);
    mpfr_add_d(exact.v, exact.v, zl, MPFR_RNDN);
    mpfr_exp(exact.v, exact.v, MPFR_RNDN);
    mpfr_mul_2si(exact.v, exact.v, -red.m, MPFR_RNDN);
    double y[2];
    numerics::detail::exp_quick_core(zh, zl, red, y[0], y[1]);
    worst_quick_exp = std::max(worst_quick_exp, relative_error(y, 2, exact));
    numerics::detail::exp_fast_core(zh, zl, red, y[0], y[1]);
    worst_fast_exp = std::max(worst_fast_exp, relative_error(y, 2, exact));

    numerics::Expansion z;
    numerics::grow(z, zh);
    int m;
    const numerics::Expansion v = numerics::detail::exp_accurate_core(z, m);
    mpfr_set_d(exact.v, zh, MPFR_RNDN);
    mpfr_exp(exact.v, exact.v, MPFR_RNDN);
    mpfr_mul_2si(exact.v, exact.v, -m, MPFR_RNDN);
    worst_accurate_exp = std::max(worst_accurate_exp, relative_error(v.c, v.n, exact));

    // Bases near 1 (where ln x is small and no table term helps), in
    // every cell, and across the whole range with subnormals.
    const double x = i % 3 == 0   ? 1.0 + (uniform(g) - 0.5) * 0x1p-7
                     : i % 3 == 1 ? 0.5 + 1.5 * uniform(g)
                                  : from_bits(g() >> 1);
    if (x == 1.0 || x == 0.0 || !std::isfinite(x)) continue;
    const numerics::detail::LogReduction lr = numerics::detail::reduce_log(x);
    double l[2];
    numerics::detail::log_fast(lr, l[0], l[1]);
    mpfr_set_d(a.v, x, MPFR_RNDN);
    mpfr_log(exact.v, a.v, MPFR_RNDN);
    worst_fast_log = std::max(worst_fast_log, relative_error(l, 2, exact));
    const numerics::Expansion la = numerics::detail::log_accurate(lr);
    worst_accurate_log = std::max(worst_accurate_log, relative_error(la.c, la.n, exact));
  }
  EXPECT_LT(worst_quick_exp, numerics::detail::kQuickExpError);
  EXPECT_LT(worst_fast_exp, numerics::detail::kFastExpError);
  EXPECT_LT(worst_fast_log, 0x1p-69);
  EXPECT_LT(worst_accurate_exp, 0x1p-130);
  EXPECT_LT(worst_accurate_log, 0x1p-139);
  RecordProperty("worst_quick_exp_log2", std::to_string(std::log2(worst_quick_exp)));
  RecordProperty("worst_fast_exp_log2", std::to_string(std::log2(worst_fast_exp)));
  RecordProperty("worst_fast_log_log2", std::to_string(std::log2(worst_fast_log)));
  RecordProperty("worst_accurate_exp_log2", std::to_string(std::log2(worst_accurate_exp)));
  RecordProperty("worst_accurate_log_log2", std::to_string(std::log2(worst_accurate_log)));
}

}  // namespace
