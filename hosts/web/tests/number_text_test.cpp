// The console's number text against the run files' own number text (the
// command line's, where it is in the tree; std::to_chars, which it calls,
// elsewhere): both must give the same characters for every double.
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "number_text.h"

#if __has_include("scenario/number_text.h")
#include "scenario/number_text.h"
#define RUN_FILE_TEXT "the run files' append_number"
#else
#define RUN_FILE_TEXT "std::to_chars"
#endif

namespace {

std::string run_file_text(double v) {
#if __has_include("scenario/number_text.h")
  std::string s;
  plantsim::append_number(s, v);
  return s;
#else
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
#endif
}

bool same(double v, long& failures) {
  const std::string want = run_file_text(v);
  std::string got;
  console::append_number(got, v);
  if (got == want) return true;
  if (++failures <= 10) std::printf("%.17g: run file '%s', console '%s'\n", v, want.c_str(), got.c_str());
  return false;
}

}  // namespace

int main() {
  long failures = 0, checked = 0;
  // Edges of the fixed and scientific forms, and the plant's kind of numbers.
  const double edges[] = {0.0, -0.0, 1.0, -1.0, 0.1, 0.3, 1e-5, 1e-4, 1.5e-7, 123456.0, 1e15,
                          1e16, 1e17, 1e21, 1e22, 1e23, 123456789012345680000.0, 5e-324,
                          2.2250738585072014e-308, 1.7976931348623157e308, 2750.5, 0.00027777778450399637,
                          100.0, 1e300, 9.999999999999999e22, 3000.0000000000005};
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
  std::printf("number text: %ld values, %ld differ from %s\n", checked, failures, RUN_FILE_TEXT);
  return failures == 0 ? 0 : 1;
}
