// Writes one closed-loop run as CSV, one row per simulated minute: time,
// the 41 measurements and the 12 valve commands (header from the names
// table). Feeds the figures of docs/control.md (control/tools/plot_control.py).
//
//   control_trace out.csv [hours=48] [flag=0] [seed=0] [production_step=0] [loop field value]...
//
// flag 21 switches on all twenty flags; the triples change the base design
// as for control_sweep.
// The file is written under a temporary name and renamed when complete.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "closed_loop.h"

using namespace plantsim;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: control_trace out.csv [hours] [flag] [seed] [production_step]\n");
    return 2;
  }
  const std::string path = argv[1];
  const std::string partial = path + ".partial";
  tools::RunPlan plan;
  plan.hours = argc > 2 ? std::atof(argv[2]) : 48;
  plan.flag = argc > 3 ? std::atoi(argv[3]) : 0;
  plan.seed = argc > 4 ? std::atof(argv[4]) : 0;
  plan.production_step = argc > 5 ? std::atof(argv[5]) : 0;
  ControllerParams params = default_controller_params();
  if (argc > 6 && !tools::apply_overrides(params, argc, argv, 6)) return 2;
  std::FILE* out = std::fopen(partial.c_str(), "w");
  if (!out) {
    std::fprintf(stderr, "control_trace: cannot write %s\n", partial.c_str());
    return 1;
  }
  std::fprintf(out, "time_h");
  for (int k = 1; k <= kMeasCount; ++k) std::fprintf(out, ",%s", measurement(k).key);
  for (int k = 1; k <= kValveCount; ++k) std::fprintf(out, ",%s", valve(k).key);
  std::fprintf(out, "\n");
  plan.csv = out;
  const tools::RunSummary r = tools::run_closed_loop(params, plan);
  if (std::fclose(out) != 0 || std::rename(partial.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "control_trace: cannot complete %s\n", path.c_str());
    return 1;
  }
  std::printf("tripped %d at %.3f h (limit %d), max pressure %.1f kPa g, production error %.3f %%\n",
              int(r.tripped), r.trip_h, r.trip_limit, r.max_pressure, r.production_error);
  return 0;
}
