// Runs the plant open loop from the base case with every valve command held,
// printing key measurements every few simulated minutes until an operating
// limit stops the plant or the chosen time is reached.
//
//   plant_run [hours=6] [minutes between rows=10] [flag ...]
//
// Each further argument is a disturbance flag number (1..20) to switch on.
#include <cstdio>
#include <cstdlib>

#include "model/plant.h"

namespace {

// A crossed limit freezes every state: the whole derivative vector is zero.
bool frozen(const plant::StateVector& deriv) {
  for (int i = 1; i <= plant::kStates; ++i)
    if (deriv[i] != 0.0) return false;
  return true;
}

void print_row(const plant::Plant& p) {
  const plant::MeasVector& m = p.meas();
  std::printf("%8.3f %10.1f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f\n", p.time(), m[7], m[8],
              m[9], m[12], m[13], m[15], m[18], m[20]);
}

}  // namespace

int main(int argc, char** argv) {
  const double hours = argc > 1 ? std::atof(argv[1]) : 6.0;
  const double minutes = argc > 2 ? std::atof(argv[2]) : 10.0;
  const int row_steps = minutes > 0 ? int(minutes * 60.0 + 0.5) : 600;
  const long total_steps = long(hours * 3600.0 + 0.5);

  plant::Plant p;
  p.start();
  for (int a = 3; a < argc; ++a) {
    const int k = std::atoi(argv[a]);
    if (k >= 1 && k <= plant::kFlags) p.set_disturbance(k, true);
  }

  std::printf("%8s %10s %8s %8s %8s %8s %8s %8s %8s\n", "hours", "P_reac", "L_reac", "T_reac",
              "L_sep", "P_sep", "L_strip", "T_strip", "W_comp");
  std::printf("%8s %10s %8s %8s %8s %8s %8s %8s %8s\n", "h", "kPa g", "%", "degC", "%", "kPa g",
              "%", "degC", "kW");
  print_row(p);
  for (long s = 1; s <= total_steps; ++s) {
    p.step(1);
    if (frozen(p.deriv())) {
      print_row(p);
      std::printf("shutdown: an operating limit was crossed at %.4f h (step %ld)\n", p.time(), s);
      return 0;
    }
    if (s % row_steps == 0) print_row(p);
  }
  std::printf("no limit crossed within %.2f h\n", hours);
  return 0;
}
