// Correctly rounded exp and pow: the double nearest to the exact value (ties
// to even) for every double argument, with the special values of C's exp and
// pow. Written in plain IEEE double arithmetic, so the result is the same on
// every processor, compiler, optimisation level and C library; the model
// uses these in place of the C library's functions. docs/exact_math.md gives
// the method and its error bounds.
#pragma once

#include <cstdint>

#include "numerics/float_model.h"

namespace numerics {

double exp(double x);
double pow(double x, double y);

// Which evaluation decided each result (for the tests): the fast path, the
// accurate path, and among the latter those whose accurate value was still
// within its error bound of a midpoint between two doubles, taken as that
// exact midpoint (which pow meets at results such as 94906267^2).
struct PathCounts {
  std::uint64_t fast = 0;      // calls decided in double or double-double
  std::uint64_t accurate = 0;  // calls that needed the accurate path
  std::uint64_t midpoint = 0;  // accurate calls resolved as an exact midpoint
};

// exp and pow that also count, in `counts`, which path decided the result.
double exp_counting(double x, PathCounts& counts);
double pow_counting(double x, double y, PathCounts& counts);

#ifdef NUMERICS_RECORD_ARGUMENTS
// A test build of the model compiles the library with this defined and
// supplies these two functions, which then see every argument exp and pow
// get. The model's own build has no such hook.
void record_exp_argument(double x);
void record_pow_arguments(double x, double y);
#endif

}  // namespace numerics
