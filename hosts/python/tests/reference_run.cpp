// The C++ side of the Python package's bit-identity test: a run of the
// plant (closed loop when asked) written to stdout as raw doubles, one row
// of time, 41 measurements, 12 valve commands and 50 states every
// steps_per_row steps. The Python test drives the same run through the
// package and compares the bytes.
//
//   python_reference_run steps_per_row rows flag seed closed
#include <cstdio>
#include <cstdlib>

#include "plantsim/control.h"
#include "plantsim/plant.h"

namespace {

void write_row(const plantsim::Plant& p) {
  const double t = p.time();
  std::fwrite(&t, sizeof t, 1, stdout);
  std::fwrite(p.meas().data(), sizeof(double), plantsim::kMeasCount, stdout);
  std::fwrite(p.mv().data(), sizeof(double), plantsim::kValveCount, stdout);
  std::fwrite(p.state().data(), sizeof(double), plantsim::kStateCount, stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s steps_per_row rows flag seed closed\n", argv[0]);
    return 2;
  }
  const long steps_per_row = std::atol(argv[1]);
  const long rows = std::atol(argv[2]);
  const int flag = std::atoi(argv[3]);
  const double seed = std::atof(argv[4]);
  const bool closed = std::atoi(argv[5]) != 0;

  plantsim::Plant p;
  p.set_seed(seed);
  if (flag > 0) p.set_disturbance(flag, true);
  plantsim::Controller c;
  if (closed) c.start(p);
  write_row(p);
  for (long r = 0; r < rows; ++r) {
    for (long s = 0; s < steps_per_row; ++s) {
      p.step(1);
      if (closed) c.update(p);
    }
    write_row(p);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
