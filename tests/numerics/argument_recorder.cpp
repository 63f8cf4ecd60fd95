// The recording hooks of the model's exp and pow for a test build: when
// NUMERICS_ARGUMENT_FILE names a file, every call appends its arguments to
// it as three doubles (0 and x for exp, 1, x and y for pow), in the
// machine's byte order, for check_trace_arguments to read back.
#include <cstdio>
#include <cstdlib>

#include "numerics/exact_math.h"

namespace {

struct ArgumentFile {
  std::FILE* file = nullptr;
  ArgumentFile() {
    if (const char* name = std::getenv("NUMERICS_ARGUMENT_FILE")) file = std::fopen(name, "wb");
  }
  ~ArgumentFile() {
    if (file) std::fclose(file);
  }
  void write(double kind, double x, double y) {
    const double record[3] = {kind, x, y};
    if (file) std::fwrite(record, sizeof record, 1, file);
  }
};

ArgumentFile& argument_file() {
  static ArgumentFile f;  // this test program's one output
  return f;
}

}  // namespace

namespace numerics {

void record_exp_argument(double x) { argument_file().write(0.0, x, 0.0); }
void record_pow_arguments(double x, double y) { argument_file().write(1.0, x, y); }

}  // namespace numerics
