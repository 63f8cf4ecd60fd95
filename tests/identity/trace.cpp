// Writes every output of a fixed, noisy run of the plant as the sixteen hex
// digits of each double's bit pattern, so that two builds of the model can be
// compared bit for bit. The text is formed here, digit by digit, not by the C
// library's %a, so it is the same wherever it is made.
//
// The run starts from the base case, moves three valve commands, switches on
// all twenty disturbances (steps, random walks and sticky valves) after ten
// minutes, and runs ten simulated hours, through the trip of an operating
// limit.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "model/plant.h"

namespace {

void put_bits(std::FILE* out, double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  char text[18];
  text[0] = ' ';
  for (int d = 0; d < 16; ++d) text[1 + d] = "0123456789abcdef"[(u >> (60 - 4 * d)) & 0xF];
  text[17] = '\0';
  std::fputs(text, out);
}

template <int N>
void dump(std::FILE* out, const char* name, const plant::OneBased<double, N>& v) {
  std::fprintf(out, "%s", name);
  for (int i = 1; i <= N; ++i) put_bits(out, v[i]);
  std::fprintf(out, "\n");
}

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
  // Binary mode: on Windows a text-mode file would end its lines with CR LF.
  std::FILE* out = argc > 1 ? std::fopen(argv[1], "wb") : stdout;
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
