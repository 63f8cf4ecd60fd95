// Runs a plant from an installed package: one disturbance, another seed,
// until the first trip or two hours.
#include <cstdio>

#include "plantsim/plant.h"

int main() {
  plantsim::Plant p;
  p.set_seed(2024);
  p.set_disturbance(plantsim::disturbance_number("feed_3_loss"), true);
  while (!p.trip().tripped && p.time() < 2.0) p.step(60);
  const int k = plantsim::measurement_number("reactor_pressure");
  std::printf("time %.4f h, %s %.1f %s, tripped %s\n", p.time(), plantsim::measurement(k).key,
              p.meas(k), plantsim::measurement(k).unit, p.trip().tripped ? "yes" : "no");
  return p.time() > 0.0 ? 0 : 1;
}
