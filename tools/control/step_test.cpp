// Step tests from the base case: moves one valve command by a step with the
// loops that move that valve in manual (open loop on that valve) and every
// other loop closed or every loop open, and prints how each loop's
// measurement differs from the same run without the step.
//
//   control_step_test valve delta_percent [hours=1] [open: 0 others closed, 1 all open]
//
// The slope and the difference after the given time are the gains the
// pairing and the tuning of docs/control.md were read from.
#include <cstdio>
#include <cstdlib>

#include "plantsim/control.h"
#include "plantsim/plant.h"
#include "plantsim/session.h"

using namespace plantsim;

namespace {

// Runs the plant with the valve held at base + delta; records the loop measurements.
void run(int valve, double delta, long steps, bool all_open, double out[][kControllerLoopCount],
         int rows, long row_steps) {
  Session s;  // the loop that writes the valve goes to manual with the command
  for (int k = 1; k <= loop_count(); ++k)
    if (all_open) s.set_loop_mode(k, true, "step test");
  s.set_valve(valve, s.plant().mv(valve) + delta, "step test");
  for (int row = 0; row < rows && long(row + 1) * row_steps <= steps; ++row) {
    s.step(row_steps);
    for (int k = 1; k <= loop_count(); ++k) out[row][k - 1] = s.plant().meas(loop_name(k).meas);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: control_step_test valve delta_percent [hours] [all_open]\n");
    return 2;
  }
  const int valve = std::atoi(argv[1]);
  const double delta = std::atof(argv[2]);
  const double hours = argc > 3 ? std::atof(argv[3]) : 1;
  const bool all_open = argc > 4 && std::atoi(argv[4]) != 0;
  const long steps = long(hours * 3600 + 0.5);
  const long row_steps = 360;  // 0.1 h
  const int rows = int(steps / row_steps);
  static double with[1000][kControllerLoopCount], without[1000][kControllerLoopCount];
  if (rows > 1000) return 2;
  run(valve, delta, steps, all_open, with, rows, row_steps);
  run(valve, 0.0, steps, all_open, without, rows, row_steps);
  std::printf("valve %d (%s) %+g %%, %s; change of each loop measurement\n  hours", valve,
              plantsim::valve(valve).key, delta, all_open ? "all loops open" : "other loops closed");
  for (int k = 1; k <= loop_count(); ++k) std::printf(" %10.10s", loop_name(k).key);
  std::printf("\n");
  for (int r = 0; r < rows; ++r) {
    std::printf("%7.2f", double(r + 1) * 0.1);
    for (int k = 0; k < loop_count(); ++k) std::printf(" %10.4g", with[r][k] - without[r][k]);
    std::printf("\n");
  }
  return 0;
}
