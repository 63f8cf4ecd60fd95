// Runs the plant open loop from the base case with every valve command held,
// printing key measurements every few simulated minutes until an operating
// limit stops the plant or the chosen time is reached.
//
//   plant_run [hours=6] [minutes between rows=10] [flag ...]
//
// Each further argument is a disturbance flag number (1..20) to switch on.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "plantsim/plant.h"

namespace {

// Measurements shown in each row, by key.
constexpr const char* kShown[] = {"reactor_pressure", "reactor_level",  "reactor_temp",
                                  "separator_level",  "separator_pressure", "stripper_level",
                                  "stripper_temp",    "compressor_work"};

void print_row(const plantsim::Plant& p) {
  std::printf("%8.3f", p.time());
  for (const char* key : kShown) std::printf(" %10.2f", p.meas(plantsim::measurement_number(key)));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) try {
  const double hours = argc > 1 ? std::atof(argv[1]) : 6.0;
  const double minutes = argc > 2 ? std::atof(argv[2]) : 10.0;
  const int row_steps = minutes > 0 ? int(minutes * 60.0 + 0.5) : 600;
  const long total_steps = long(hours * 3600.0 + 0.5);

  plantsim::Plant p;
  for (int a = 3; a < argc; ++a) p.set_disturbance(std::atoi(argv[a]), true);

  std::printf("%8s", "hours");
  for (const char* key : kShown) std::printf(" %10.10s", key);
  std::printf("\n%8s", "h");
  for (const char* key : kShown)
    std::printf(" %10s", plantsim::measurement(plantsim::measurement_number(key)).unit);
  std::printf("\n");
  print_row(p);
  for (long s = 1; s <= total_steps; ++s) {
    p.step(1);
    if (p.trip().tripped) {
      print_row(p);
      const plantsim::LimitName& limit = plantsim::limit(p.trip().first_limit());
      std::printf("shutdown at %.4f h: %s (%s)\n", p.trip().first_time, limit.key,
                  limit.description);
      return 0;
    }
    if (s % row_steps == 0) print_row(p);
  }
  std::printf("no limit crossed within %.2f h\n", hours);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "plant_run: %s\n", e.what());
  return 2;
}
