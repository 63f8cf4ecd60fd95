// Writes every output of a fixed, noisy run of the plant as the bit patterns
// of its doubles (tests/trace_text.h), so that two builds of the model, on
// one platform or on several, can be compared bit for bit.
//
// The run starts from the base case, moves three valve commands, switches on
// all twenty disturbances (steps, random walks and sticky valves) after ten
// minutes, and runs ten simulated hours, through the trip of an operating
// limit. Given a second file, the program writes to it the same run of a
// plant with every option away from the exact model (sizes, noise scales,
// split random streams), with the noise generator's state in every record.
#include <cstdio>

#include "model/plant.h"
#include "tests/trace_text.h"

namespace {

using trace_text::dump;
using trace_text::put_bits;

void dump_all(std::FILE* out, const plant::EntryPoint& e, bool with_noise_state) {
  std::fprintf(out, "time");
  put_bits(out, e.time);
  std::fprintf(out, "\n");
  dump(out, "state", e.state);
  dump(out, "deriv", e.deriv);
  dump(out, "meas", e.store.meas);
  dump(out, "mv", e.store.mv);
  dump(out, "packed", e.packed);
  if (with_noise_state) {
    std::fprintf(out, "noise");
    put_bits(out, e.store.noise_seed);
    std::fprintf(out, "\n");
  }
}

// Every option away from its default: sizes from 0 to 2 (the largest the
// losses allow), other noise scales, the noise on a generator of its own.
plantsim::PlantOptions changed_options() {
  plantsim::PlantOptions o;
  for (int k = 1; k <= plant::kFlags; ++k) o.intensity[k] = 0.25 * (k % 9);
  o.intensity[6] = 0.75;
  o.meas_noise_scale = 1.7;
  o.analyzer_noise_scale = 0.3;
  o.streams = plantsim::RandomStreams::split;
  o.noise_seed = 123456789;
  return o;
}

void write_run(std::FILE* out, const plantsim::PlantOptions& options, bool with_noise_state) {
  static plant::EntryPoint e;  // large: keep it off the stack
  e = plant::EntryPoint{};
  e.store.options = options;
  plant::start_plant(e, 50);
  dump_all(out, e, with_noise_state);
  e.store.mv[1] = e.store.mv[1] + 1;
  e.store.mv[2] = e.store.mv[2] - 1;

  const int steps_per_call = 60;
  for (int call = 0; call < 600; ++call) {
    plant::step_plant(e, 50, steps_per_call);
    for (int k = 0; k < steps_per_call; ++k) e.time = e.time + plant::kStep;
    dump_all(out, e, with_noise_state);
    if (call == 30) e.store.mv[7] = e.store.mv[7] - 3;
    if (call == 10)
      for (int k = 1; k <= plant::kFlags; ++k) e.packed[plant::packed::dist_flags.first + k - 1] = 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Binary mode: on Windows a text-mode file would end its lines with CR LF.
  std::FILE* out = argc > 1 ? std::fopen(argv[1], "wb") : stdout;
  if (!out) return 2;
  write_run(out, plantsim::PlantOptions{}, false);
  if (out != stdout) std::fclose(out);
  if (argc > 2) {
    std::FILE* changed = std::fopen(argv[2], "wb");
    if (!changed) return 2;
    write_run(changed, changed_options(), true);
    std::fclose(changed);
  }
  return 0;
}
