// The library's JSON writer against the JSON library's own reader: what it
// writes reads back to the value it was given (every double to its bits),
// in the layout the run files' metadata has, with non-finite numbers as null.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "text/json.h"

namespace plantsim {
namespace {

TEST(JsonText, DoublesReadBackToTheirBits) {
  std::mt19937_64 gen(7);
  Json a = Json::array();
  std::vector<double> values = {0.0, -0.0, 5e-324, 1e-5, 0.1, 1e5, 2e5, 1e23, 1.7976931348623157e308};
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t bits = gen();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
  }
  for (double v : values) a.push_back(v);
  const Json back = Json::parse(json_text(a));
  ASSERT_EQ(back.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double got = back[i].get<double>();
    EXPECT_EQ(std::memcmp(&got, &values[i], sizeof got), 0) << json_text(a[i]);
  }
}

TEST(JsonText, NonFiniteNumbersAreNull) {
  const double inf = std::numeric_limits<double>::infinity();
  const Json j = {{"min", std::nan("")}, {"max", inf}, {"mean", -inf}, {"n", 1.5}};
  EXPECT_EQ(json_text(j), R"({"min": null, "max": null, "mean": null, "n": 1.5})");
}

TEST(JsonText, ContainersHoldingObjectsGoOneItemALine) {
  Json j;
  j["layout"] = 2;
  j["list"] = Json::array({Json{{"k", "a\"b\\c\n"}}, Json{{"k", 0.25}}});
  j["flat"] = {{"v", Json::array({1, 2.5})}, {"none", nullptr}, {"yes", true}};
  j["empty"] = Json::array();
  EXPECT_EQ(json_text(j, 2),
            "{\n"
            "    \"layout\": 2,\n"
            "    \"list\": [\n"
            "      {\"k\": \"a\\\"b\\\\c\\n\"},\n"
            "      {\"k\": 0.25}\n"
            "    ],\n"
            "    \"flat\": {\"v\": [1, 2.5], \"none\": null, \"yes\": true},\n"
            "    \"empty\": []\n"
            "  }");
}

}  // namespace
}  // namespace plantsim
