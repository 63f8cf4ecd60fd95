// The library's number text as the WebAssembly build has it (printf's
// digits, PLANT_PORTABLE_NUMBER_TEXT) against std::to_chars, which gives it
// natively: both must give the same characters for every double.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "plantsim/number_text.h"

namespace {

bool same(double v, long& failures) {
  char buf[40];
  const std::string want(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  const std::string got = plantsim::number_text(v);
  if (got == want) return true;
  if (++failures <= 10) std::printf("%.17g: std::to_chars '%s', portable '%s'\n", v, want.c_str(), got.c_str());
  return false;
}

}  // namespace

int main() {
  long failures = 0, checked = 0;
  // Edges of the fixed and scientific forms, and the plant's kind of numbers.
  const double edges[] = {0.0, -0.0, 1.0, -1.0, 0.1, 0.3, 1e-5, 1e-4, 1.5e-7, 123456.0, 1e5, 2e5, 1e15,
                          1e16, 1e17, 1e21, 1e22, 1e23, 123456789012345680000.0, 5e-324,
                          2.2250738585072014e-308, 1.7976931348623157e308, 2750.5, 0.00027777778450399637,
                          100.0, 1e300, 9.999999999999999e22, 3000.0000000000005,
                          INFINITY, -INFINITY, NAN, -NAN};
  for (double v : edges) checked += 1, same(v, failures);
  std::mt19937_64 gen(20261222);
  for (int i = 0; i < 200000; ++i) {
    // Random bit patterns (every exponent), then numbers of a plant's range.
    std::uint64_t bits = gen();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (v == v && v - v == 0) checked += 1, same(v, failures);
    const double scale = std::ldexp(1.0, int(gen() % 64) - 32);
    checked += 1, same(double(gen() % 100000000) / 1000.0 * scale, failures);
  }
  std::printf("number text: %ld values, %ld differ from std::to_chars\n", checked, failures);
  return failures == 0 ? 0 : 1;
}
