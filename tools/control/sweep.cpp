// Runs the base design (or a variant given as "loop field value" triples)
// closed loop: no disturbance, then each flag alone from 1 h, then all
// twenty together (flag 21), on several seeds and threads, and prints one
// line per run and a verdict count.
//
//   control_sweep [hours=48] [seeds=1] [threads=6] [loop field value]...
//
// field is one of setpoint gain reset sample lo hi filter.
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "closed_loop.h"

using namespace plantsim;

int main(int argc, char** argv) {
  const double hours = argc > 1 ? std::atof(argv[1]) : 48;
  const int seeds = argc > 2 ? std::atoi(argv[2]) : 1;
  const int threads = argc > 3 ? std::atoi(argv[3]) : 6;
  ControllerParams params = default_controller_params();
  if (!tools::apply_overrides(params, argc, argv, 4)) return 2;
  struct Job { int flag; int seed; tools::RunSummary r; };
  std::vector<Job> jobs;
  for (int s = 0; s < seeds; ++s)
    for (int f = 0; f <= tools::kAllFlags; ++f) jobs.push_back({f, s, {}});
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (std::size_t j = std::size_t(t); j < jobs.size(); j += std::size_t(threads)) {
        tools::RunPlan plan;
        plan.hours = hours;
        plan.flag = jobs[j].flag;
        plan.seed = tools::run_seed(jobs[j].seed);
        jobs[j].r = tools::run_closed_loop(params, plan);
      }
    });
  for (auto& th : pool) th.join();
  int trips = 0;
  double worst_p = 0, level_sum = 0, prod_sum = 0;
  const bool quiet = std::getenv("SWEEP_QUIET") != nullptr;
  if (!quiet) std::printf("seed flag tripped trip_h limit maxP   maxLdev maxTdev prod_err%%\n");
  for (const Job& j : jobs) {
    const tools::RunSummary& r = j.r;
    trips += r.tripped;
    if (r.max_pressure > worst_p) worst_p = r.max_pressure;
    level_sum += r.max_level_dev;
    prod_sum += r.production_error < 0 ? -r.production_error : r.production_error;
    if (quiet) continue;
    std::printf("%4d %4d %7d %6.2f %5d %7.1f %6.2f %6.2f %8.3f\n", j.seed, j.flag, int(r.tripped),
                r.trip_h, r.trip_limit, r.max_pressure, r.max_level_dev, r.max_temp_dev,
                r.production_error);
  }
  std::printf("trips: %d of %zu; worst pressure %.1f kPa g; mean largest level deviation %.2f; "
              "mean |production error| %.3f %%\n",
              trips, jobs.size(), worst_p, level_sum / double(jobs.size()),
              prod_sum / double(jobs.size()));
  return 0;
}
