// Writes every output of a fixed, noisy run of the plant as the bit patterns
// of its doubles (tests/trace_text.h), so that two builds of the model, on
// one platform or on several, can be compared bit for bit.
//
// The run starts from the base case, moves three valve commands, switches on
// all twenty disturbances (steps, random walks and sticky valves) after ten
// minutes, and runs ten simulated hours, through the trip of an operating
// limit.
#include <cstdio>

#include "model/plant.h"
#include "tests/trace_text.h"

namespace {

using trace_text::dump;
using trace_text::put_bits;

void dump_all(std::FILE* out, const plant::EntryPoint& e) {
  std::fprintf(out, "time");
  put_bits(out, e.time);
  std::fprintf(out, "\n");
  dump(out, "state", e.state);
  dump(out, "deriv", e.deriv);
  dump(out, "meas", e.store.meas);
  dump(out, "mv", e.store.mv);
  dump(out, "packed", e.packed);
}

}  // namespace

int main(int argc, char** argv) {
  std::FILE* out = argc > 1 ? std::fopen(argv[1], "w") : stdout;
  if (!out) return 2;

  static plant::EntryPoint e;  // large: keep it off the stack
  plant::start_plant(e, 50);
  dump_all(out, e);
  e.store.mv[1] = e.store.mv[1] + 1;
  e.store.mv[2] = e.store.mv[2] - 1;

  const int steps_per_call = 60;
  for (int call = 0; call < 600; ++call) {
    plant::step_plant(e, 50, steps_per_call);
    for (int k = 0; k < steps_per_call; ++k) e.time = e.time + plant::kStep;
    dump_all(out, e);
    if (call == 30) e.store.mv[7] = e.store.mv[7] - 3;
    if (call == 10)
      for (int k = 1; k <= plant::kFlags; ++k) e.packed[plant::packed::dist_flags.first + k - 1] = 1;
  }
  if (out != stdout) std::fclose(out);
  return 0;
}
