#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/data_store.h"

namespace plant {
namespace {

TEST(ToInt32, TruncatesTowardZeroAndSaturates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    int32_t out;
  } cases[] = {
      {0.9999, 0},       {-0.5, 0},          {-1.5, -1},         {2.5, 2},
      {2.9, 2},          {0.7, 0},           {-0.0, 0},          {nan, 0},
      {inf, INT32_MAX},  {-inf, INT32_MIN},  {4e9, INT32_MAX},   {-4e9, INT32_MIN},
      {2147483647.9, INT32_MAX},             {-2147483648.9, INT32_MIN},
      {2147483648.0, INT32_MAX},             {-2147483649.0, INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(to_int32(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace plant
