// Writes a fixed, noisy closed-loop run as the bit patterns of its doubles,
// so that builds of model and controller can be compared bit for bit: the
// plant under the base controller, all twenty disturbances on from ten
// minutes, a production setpoint change at 5 h and a loop in manual for an
// hour, 24 simulated hours; every minute the measurements, the valve
// commands and the controller's packed situation.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "plantsim/control.h"
#include "plantsim/plant.h"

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

void dump(std::FILE* out, const char* name, const double* v, int n) {
  std::fputs(name, out);
  for (int i = 0; i < n; ++i) put_bits(out, v[i]);
  std::fputs("\n", out);
}

}  // namespace

int main(int argc, char** argv) {
  std::FILE* out = argc > 1 ? std::fopen(argv[1], "w") : stdout;
  if (!out) return 2;
  using namespace plantsim;
  static Plant p;
  Controller c;
  c.start(p);
  static double packed[kControllerPackedCount];
  const int production = setpoint_number("production");
  const int level = loop_number("separator_level");
  for (long s = 1; s <= 24L * 3600; ++s) {
    if (s == 600)
      for (int k = 1; k <= kFlagCount; ++k) p.set_disturbance(k, true);
    if (s == 5L * 3600) c.set_setpoint(production, 0.95 * c.setpoint(production));
    if (s == 8L * 3600) c.set_manual(level, true);
    if (s == 9L * 3600) c.set_manual(level, false);
    p.step();
    c.update(p);
    if (s % 60 == 0) {
      const double t = p.time();
      dump(out, "time", &t, 1);
      dump(out, "meas", p.meas().data(), kMeasCount);
      dump(out, "mv", p.mv().data(), kValveCount);
      pack_controller(c.params(), c.state(), packed);
      dump(out, "controller", packed, kControllerPackedCount);
    }
  }
  if (out != stdout) std::fclose(out);
  return 0;
}
