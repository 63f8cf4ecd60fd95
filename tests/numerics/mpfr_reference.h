// MPFR as the reference for the correctly rounded exp and pow: results
// rounded once to a double (subnormals included), and exact errors of the
// intermediate values in higher precision.
#pragma once

#include <mpfr.h>

#include <cstdint>
#include <cstring>
#include <random>

namespace reference {

// An MPFR number that frees itself.
struct Number {
  mpfr_t v;
  explicit Number(mpfr_prec_t bits = 400) { mpfr_init2(v, bits); }
  Number(const Number&) = delete;
  Number& operator=(const Number&) = delete;
  ~Number() { mpfr_clear(v); }
};

// While alive, MPFR's exponent range is that of doubles, so that a result
// rounded to 53 bits and then subnormalized is the double nearest to it.
class DoubleRange {
 public:
  DoubleRange() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
  }
  DoubleRange(const DoubleRange&) = delete;
  DoubleRange& operator=(const DoubleRange&) = delete;
  ~DoubleRange() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }

 private:
  mpfr_exp_t emin_, emax_;
};

inline double exp(double x) {
  DoubleRange range;
  Number r(53), a(53);
  mpfr_set_d(a.v, x, MPFR_RNDN);
  const int t = mpfr_exp(r.v, a.v, MPFR_RNDN);
  mpfr_subnormalize(r.v, t, MPFR_RNDN);
  return mpfr_get_d(r.v, MPFR_RNDN);
}

inline double pow(double x, double y) {
  DoubleRange range;
  Number r(53), a(53), b(53);
  mpfr_set_d(a.v, x, MPFR_RNDN);
  mpfr_set_d(b.v, y, MPFR_RNDN);
  const int t = mpfr_pow(r.v, a.v, b.v, MPFR_RNDN);
  mpfr_subnormalize(r.v, t, MPFR_RNDN);
  return mpfr_get_d(r.v, MPFR_RNDN);
}

// The same double: equal bit patterns (so +0 and -0 differ), or both NaN.
inline bool same(double a, double b) {
  std::uint64_t u, v;
  std::memcpy(&u, &a, sizeof u);
  std::memcpy(&v, &b, sizeof v);
  return u == v || (a != a && b != b);
}

// Uniform in [0, 1) from the generator's top 53 bits: the same on every
// platform, unlike the standard library's distributions.
inline double uniform(std::mt19937_64& g) { return double(g() >> 11) * 0x1p-53; }

inline double from_bits(std::uint64_t u) {
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

}  // namespace reference
