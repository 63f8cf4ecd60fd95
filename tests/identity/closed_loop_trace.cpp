// Writes a fixed, noisy closed-loop run as the bit patterns of its doubles,
// so that builds of model and controller can be compared bit for bit: the
// plant under the base controller, all twenty disturbances on from ten
// minutes, a production setpoint change at 5 h and a loop in manual for an
// hour, 24 simulated hours; every minute the measurements, the valve
// commands and the controller's packed situation (tests/trace_text.h).
#include <cstdio>

#include "plantsim/control.h"
#include "plantsim/plant.h"
#include "tests/trace_text.h"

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
      std::fputs("time", out);
      trace_text::put_bits(out, p.time());
      std::fputs("\n", out);
      trace_text::dump(out, "meas", p.meas());
      trace_text::dump(out, "mv", p.mv());
      pack_controller(c.params(), c.state(), packed);
      std::fputs("controller", out);
      for (double x : packed) trace_text::put_bits(out, x);
      std::fputs("\n", out);
    }
  }
  if (out != stdout) std::fclose(out);
  return 0;
}
