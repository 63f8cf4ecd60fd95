// A short noisy run through the public API, printed as bit patterns: another
// seed, disturbances switched on and off while it runs, and everything the
// library reports besides the host outputs (the noise-free measurements, the
// walk values, the limits and the trip). Its digest is stored beside it.
#include <cstdio>

#include "plantsim/plant.h"
#include "tests/trace_text.h"

namespace {

using trace_text::dump;
using trace_text::put_bits;

void dump_all(std::FILE* out, const plantsim::Plant& p) {
  std::fputs("time", out);
  put_bits(out, p.time());
  std::fprintf(out, "\nlimits %u tripped %d\n", unsigned(p.report().limits), int(p.trip().tripped));
  dump(out, "state", p.state());
  dump(out, "meas", p.meas());
  dump(out, "clean", p.report().clean_meas);
  dump(out, "walks", p.report().walks);
  dump(out, "mv", p.mv());
}

}  // namespace

int main(int argc, char** argv) {
  std::FILE* out = argc > 1 ? std::fopen(argv[1], "w") : stdout;
  if (!out) return 2;
  plantsim::Plant p;
  p.set_seed(987654321);
  dump_all(out, p);
  for (int minute = 1; minute <= 150; ++minute) {
    p.step(60);
    dump_all(out, p);
    if (minute == 5)
      for (int k : {1, 8, 9, 11, 13, 17, 18, 20}) p.set_disturbance(k, true);
    if (minute == 40) p.set_mv(3, p.mv(3) + 5.0);
    if (minute == 90) p.set_disturbance(1, false);
  }
  if (p.trip().tripped) std::fprintf(out, "trip %u", unsigned(p.trip().first_limits));
  if (out != stdout) std::fclose(out);
  return 0;
}
