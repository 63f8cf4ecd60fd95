// Reads the exp and pow arguments that the recording build of the
// bit-identity trace run wrote (argument_recorder.cpp) and checks the
// model's exp and pow against MPFR on every one of them. Prints how many
// calls there were, how many the accurate path decided, and how many the
// C library's exp and pow round differently (information only).
//
//   check_trace_arguments <argument file>
#include <cmath>
#include <cstdio>

#include "numerics/exact_math.h"
#include "tests/numerics/mpfr_reference.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: check_trace_arguments <argument file>\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) {
    std::fprintf(stderr, "check_trace_arguments: cannot open %s\n", argv[1]);
    return 2;
  }
  numerics::PathCounts counts;
  long calls = 0, differences = 0, library_differences = 0;
  double record[3];
  while (std::fread(record, sizeof record, 1, in) == 1) {
    const bool is_pow = record[0] != 0.0;
    const double x = record[1], y = record[2];
    const double got = is_pow ? numerics::pow_counting(x, y, counts) : numerics::exp_counting(x, counts);
    const double want = is_pow ? reference::pow(x, y) : reference::exp(x);
    const double library = is_pow ? std::pow(x, y) : std::exp(x);
    ++calls;
    if (!reference::same(library, want)) ++library_differences;
    if (!reference::same(got, want) && ++differences <= 10)
      std::printf("%s(%a, %a) = %a, MPFR %a\n", is_pow ? "pow" : "exp", x, y, got, want);
  }
  std::fclose(in);
  std::printf("%ld exp and pow calls of the trace run: %ld differ from MPFR; %llu took the accurate path; "
              "the C library rounds %ld of them differently\n",
              calls, differences, static_cast<unsigned long long>(counts.accurate), library_differences);
  // The ten-hour run makes about 36,000 steps of 15 calls each.
  if (calls < 500000) {
    std::printf("too few calls recorded\n");
    return 1;
  }
  return differences == 0 ? 0 : 1;
}
