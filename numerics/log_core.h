// The logarithm for pow: ln x = e ln2 - ln(c) + ln(1 + t), where x = 2^e m,
// c is the table's inverse for the cell of m and t = m c - 1, exact as a sum
// of two doubles with |t| < 2^-8. Two precisions: double-double for the fast
// path, an expansion for the accurate one (docs/exact_math.md, log).
#pragma once

#include "numerics/expansion.h"

namespace numerics::detail {

struct LogReduction {
  double e;   // exponent, |e| <= 1075
  int cell;   // table cell of the mantissa
  double th;  // t, leading part
  double tl;  // t, exact remainder
};

// For finite x > 0 (subnormals included).
LogReduction reduce_log(double x);

// ln x = lh + ll with relative error below 2^-72.
void log_fast(const LogReduction& red, double& lh, double& ll);

// ln x as an expansion of three doubles, relative error below 2^-139.
Expansion log_accurate(const LogReduction& red);

}  // namespace numerics::detail
