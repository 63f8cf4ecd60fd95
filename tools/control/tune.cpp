// Coordinate search of the base design's tuning: for each chosen loop, its
// gain and reset time are scaled up and down by a factor, and a change is
// kept when it lowers the cost over closed-loop runs of no disturbance and
// every flag alone (from 1 h), on several seeds and threads. Prints the best
// tuning as it goes; the result was copied into control/params.cpp.
//
//   control_tune [hours=48] [seeds=2] [threads=6] [passes=2] [factor=1.5] [loop ...]
//
// With TUNE_ALL_FLAGS=1 in the environment the runs with all twenty flags
// together count too.
// Cost of one run: a trip costs 100 plus the hours it cut short; otherwise
// the squares of the largest level deviation in units of 10 points, of the
// pressure rise above base in units of 200 kPa, of the largest reactor
// temperature deviation in degC, and of the production error (24-48 h) in
// percent, capped at 4 (with feed 3 lost the override must cut production).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "closed_loop.h"

using namespace plantsim;

namespace {

double run_cost(const tools::RunSummary& r, double hours) {
  if (r.tripped) return 100.0 + (hours - r.trip_h);
  const double level = r.max_level_dev / 10.0;
  const double pressure = (r.max_pressure > 2705.0 ? r.max_pressure - 2705.0 : 0.0) / 200.0;
  const double production = std::fmin(r.production_error * r.production_error, 4.0);
  return level * level + pressure * pressure + r.max_temp_dev * r.max_temp_dev + production;
}

double cost(const ControllerParams& params, double hours, int seeds, int threads) {
  const int cases = std::getenv("TUNE_ALL_FLAGS") ? 22 : 21;
  const int runs = cases * seeds;
  std::vector<double> costs(std::size_t(runs), 0.0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (int j = t; j < runs; j += threads) {
        tools::RunPlan plan;
        plan.hours = hours;
        plan.flag = j % cases;
        plan.seed = tools::run_seed(j / cases);
        costs[std::size_t(j)] = run_cost(tools::run_closed_loop(params, plan), hours);
      }
    });
  for (auto& th : pool) th.join();
  double sum = 0;
  for (double c : costs) sum += c;  // in run order, whatever the thread count
  return sum;
}

void print(const ControllerParams& p, double c) {
  std::printf("cost %.3f\n", c);
  for (int k = 1; k <= loop_count(); ++k)
    std::printf("  %-18s gain %9.4g reset %8.4g h\n", loop_name(k).key, p.loop[k - 1].gain,
                p.loop[k - 1].reset_h);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const double hours = argc > 1 ? std::atof(argv[1]) : 48;
  const int seeds = argc > 2 ? std::atoi(argv[2]) : 2;
  const int threads = argc > 3 ? std::atoi(argv[3]) : 6;
  const int passes = argc > 4 ? std::atoi(argv[4]) : 2;
  const double factor = argc > 5 ? std::atof(argv[5]) : 1.5;
  std::vector<int> loops;
  for (int a = 6; a < argc; ++a) loops.push_back(loop_number(argv[a]));
  if (loops.empty())
    for (int k = 1; k <= loop_count(); ++k) loops.push_back(k);

  ControllerParams best = default_controller_params();
  double best_cost = cost(best, hours, seeds, threads);
  print(best, best_cost);
  for (int pass = 0; pass < passes; ++pass)
    for (int k : loops)
      for (int field = 0; field < 2; ++field)
        for (double f : {factor, 1.0 / factor}) {
          ControllerParams trial = best;
          double& v = field == 0 ? trial.loop[k - 1].gain : trial.loop[k - 1].reset_h;
          v = v * f;
          const double c = cost(trial, hours, seeds, threads);
          if (c < best_cost) {
            best = trial;
            best_cost = c;
            std::printf("pass %d: %s %s x%.3g\n", pass + 1, loop_name(k).key,
                        field == 0 ? "gain" : "reset", f);
            print(best, best_cost);
            break;
          }
        }
  return 0;
}
