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
//
// Before the trace, the program checks that plants stepped together in a
// PlantBatch, on the portable and on the wide code, end bit for bit where
// each stepped alone does, so that every platform the trace runs on checks
// the batch's code too; it exits with status 3 when they do not.
#include <cstdio>
#include <cstring>
#include <vector>

#include "model/plant.h"
#include "plantsim/plant.h"
#include "plantsim/plant_batch.h"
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

// Seven plants (other seeds, options, flags; one a step behind the others
// at time 0) for 900 steps, alone and together.
bool batch_agrees_with_alone(plantsim::BatchCode code) {
  constexpr int kPlants = 7;
  std::vector<plantsim::Plant> alone(kPlants), together(kPlants);
  for (std::vector<plantsim::Plant>* set : {&alone, &together})
    for (int j = 0; j < kPlants; ++j) {
      plantsim::Plant& p = (*set)[std::size_t(j)];
      p.set_seed(1.0 + 1000.0 * j);
      if (j % 2 == 1) p.set_options(changed_options());
      for (int k = 1 + j; k <= plant::kFlags; k += 3) p.set_disturbance(k, true);
      if (j != 3) p.step(1);
    }
  std::vector<plantsim::Plant*> lanes;
  for (plantsim::Plant& p : together) lanes.push_back(&p);
  const plantsim::PlantBatch batch(code);
  for (int step = 0; step < 900; ++step) {
    for (plantsim::Plant& p : alone) p.step(1);
    batch.step(lanes);
  }
  const auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (int j = 0; j < kPlants; ++j) {
    const plantsim::Plant& a = alone[std::size_t(j)];
    const plantsim::Plant& t = together[std::size_t(j)];
    if (!same(a.packed(), t.packed()) || !same(a.state(), t.state()) || !same(a.meas(), t.meas()) ||
        !same(a.deriv(), t.deriv()) || a.noise_state() != t.noise_state())
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (const plantsim::BatchCode code : {plantsim::BatchCode::portable, plantsim::BatchCode::wide})
    if (!batch_agrees_with_alone(code)) {
      std::fprintf(stderr, "plants stepped together (%s code) differ from each stepped alone\n",
                   code == plantsim::BatchCode::wide ? "wide" : "portable");
      return 3;
    }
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
