// Exact sums of doubles kept as floating-point expansions: a value is the
// exact sum of its components, which do not overlap (the lowest set bit of
// each component lies above the highest set bit of the one below it) and
// are stored smallest first. Adding a double, or the exact product of two
// doubles, grows an expansion without any rounding error; `truncate` then
// keeps the leading three doubles of the value, which carry it to a relative
// error below 2^-155. The accurate paths of exp and pow compute in this form,
// so their only errors are the ones the truncations and the series make.
//
// Growing and compressing follow the classical expansion algorithms for
// binary floating point with round to nearest: growing by b runs b through
// the components with two_sum, smallest first, and keeps each nonzero error
// (the result is again a non-overlapping expansion); compressing renormalises
// so that the largest component approximates the whole value to within one
// of its units in the last place.
#pragma once

#include "numerics/error_free.h"

namespace numerics {

struct Expansion {
  static constexpr int kCapacity = 40;  // components; see the callers' bounds
  double c[kCapacity];                  // components, smallest magnitude first
  int n = 0;                            // number of components in use
};

// e += b, exactly.
inline void grow(Expansion& e, double b) {
  double q = b;
  int out = 0;
  for (int i = 0; i < e.n; ++i) {
    double s, h;
    two_sum(q, e.c[i], s, h);
    q = s;
    if (h != 0.0) e.c[out++] = h;
  }
  if (q != 0.0 || out == 0) e.c[out++] = q;
  e.n = out;
}

// e += a * b, exactly (a and b as for two_prod).
inline void grow_product(Expansion& e, double a, double b) {
  double p, err;
  two_prod(a, b, p, err);
  grow(e, err);
  grow(e, p);
}

// Renormalises e in place: the value is unchanged, and afterwards the
// largest component approximates it to within one unit in its last place.
inline void compress(Expansion& e) {
  if (e.n <= 1) return;
  double g[Expansion::kCapacity];
  int bottom = e.n - 1;
  double q = e.c[e.n - 1];
  for (int i = e.n - 2; i >= 0; --i) {
    double s, r;
    fast_two_sum(q, e.c[i], s, r);
    if (r != 0.0) {
      g[bottom--] = s;
      q = r;
    } else {
      q = s;
    }
  }
  g[bottom] = q;
  int top = 0;
  for (int i = bottom + 1; i < e.n; ++i) {
    double s, r;
    fast_two_sum(g[i], q, s, r);
    q = s;
    if (r != 0.0) e.c[top++] = r;
  }
  e.c[top++] = q;
  e.n = top;
}

// The double nearest to the value within one unit in its last place.
inline double leading(Expansion e) {
  compress(e);
  return e.c[e.n - 1];
}

// Keeps three doubles t1 + t2 + t3 of e's value, each the leading part of
// what the ones before leave: |value - (t1 + t2 + t3)| < 2^-155 |value|.
// (Each leading part is within one unit in its last place, 2^-52 of itself,
// of the rest, so the rest shrinks by 2^-52 at each of the three steps.)
inline void truncate(Expansion& e) {
  double part[3];
  int parts = 0;
  while (parts < 3 && e.n > 0) {
    compress(e);
    part[parts++] = e.c[--e.n];
    if (part[parts - 1] == 0.0) break;
  }
  // Rebuilt by exact growing, so the result is non-overlapping again even
  // where a part rounded up to touch the one above it.
  e.n = 0;
  for (int i = parts - 1; i >= 0; --i) grow(e, part[i]);
}

template <int N>
Expansion from_parts(const double (&parts)[N]) {
  Expansion e;
  for (int i = N - 1; i >= 0; --i) grow(e, parts[i]);
  return e;
}

inline void add(Expansion& e, const Expansion& b) {
  for (int i = 0; i < b.n; ++i) grow(e, b.c[i]);
}

// a * b exactly, then truncated (a and b of at most four components).
inline Expansion multiply(const Expansion& a, const Expansion& b) {
  Expansion p;
  for (int i = 0; i < a.n; ++i)
    for (int j = 0; j < b.n; ++j) grow_product(p, a.c[i], b.c[j]);
  truncate(p);
  return p;
}

}  // namespace numerics
