// The accurate exponential core and the rounding of accurate values.
#include "numerics/exp_core.h"

namespace numerics::detail {

Expansion exp_accurate_core(const Expansion& z, int& m) {
  const Reduction red = reduce(leading(z));
  m = red.m;
  // r = z - k ln2/256, exactly but for ln2/256's own error (below 2^-190,
  // times |k| < 2^19): |r| <= 2^-9.5.
  Expansion r = z;
  for (const double c : tables::kLn2Over256) grow_product(r, -red.k, c);
  truncate(r);
  // exp(r) = sum of r^i/i! for i <= 11; the rest is below 2^-143.
  Expansion sum = from_parts(tables::kInverseFactorial[11]);
  for (int i = 10; i >= 0; --i) {
    sum = multiply(sum, r);
    add(sum, from_parts(tables::kInverseFactorial[i]));
    truncate(sum);
  }
  return multiply(sum, from_parts(tables::kExp2[red.j]));
}

namespace {

// The exact sign and rough size of v - a - b: its leading double.
double leading_difference(const Expansion& v, double a, double b) {
  Expansion d = v;
  grow(d, -a);
  grow(d, -b);
  return leading(d);
}

}  // namespace

double round_accurate(const Expansion& v, double err, int m, bool& midpoint) {
  midpoint = false;
  // The leading part of v (within one unit of it) rounded once to a double,
  // subnormal or infinite as it falls; the steps below correct it.
  double r = scale(leading(v), m);
  const double max = 0x1.fffffffffffffp1023;
  if (r > max) r = max;
  // The margin covers the relative error (2^-52) of a leading double.
  const double margin = err * (1.0 + 0x1p-40);
  for (;;) {
    const std::uint64_t u = bits_of(r);
    const int biased = static_cast<int>(u >> 52);
    const int ulp_exponent = biased == 0 ? -1074 : biased - 1075;
    const bool binade_bottom = biased > 1 && (u & ((std::uint64_t(1) << 52) - 1)) == 0;
    // Half the gaps to the neighbours, in v's units; the gap above the
    // largest double reaches 2^1024, where rounding overflows.
    const double half_up = power_of_two(ulp_exponent - 1 - m);
    const double half_down = power_of_two(ulp_exponent - (binade_bottom ? 2 : 1) - m);
    const double r_scaled = scale(r, -m);
    const double above = leading_difference(v, r_scaled, half_up);
    const double below = leading_difference(v, r_scaled, -half_down);
    if (above > margin) {
      r = double_of(u + 1);  // the largest double steps to infinity
      if (r > max) return r;
      continue;
    }
    if (below < -margin) {
      r = double_of(u - 1);
      continue;
    }
    if (above < -margin && below > margin) return r;
    // Within err of the midpoint above or below: round that midpoint to even.
    midpoint = true;
    const double neighbour = double_of(above >= -margin ? u + 1 : u - 1);
    return (u & 1) == 0 ? r : neighbour;
  }
}

double exp_accurate(const Expansion& z, PathCounts* counts) {
  int m;
  const Expansion v = exp_accurate_core(z, m);
  bool midpoint;
  const double result = round_accurate(v, kAccurateError * leading(v), m, midpoint);
  if (counts) {
    ++counts->accurate;
    if (midpoint) ++counts->midpoint;
  }
  return result;
}

}  // namespace numerics::detail
