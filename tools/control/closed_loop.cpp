/*
 * Runs a plant session step by step under given controller parameters and reduces it to peaks, a
 * trip record and a mean production error. The run schedules its disturbances and setpoint change
 * before the first step, then samples the measurements after each one. Command-line triples edit
 * the same parameters beforehand, so a caller applies them before starting a run.
 */
#include "closed_loop.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "plantsim/scenario.h"
#include "plantsim/session.h"

namespace plantsim {
namespace tools {


RunSummary run_closed_loop(const ControllerParams& params, const RunPlan& plan) {
  SessionOptions options;
  options.controller.params = params;
  // Seeds are whole numbers 1..2^32-1 (run_seed): checked, then exact.
  if (plan.seed >= 1 && plan.seed <= 4294967295.0) options.seed = std::uint32_t(plan.seed);
  Session s(options);
  const Plant& p = s.plant();
  // Deviations are measured from these values, so they must be copied before the first step
  // changes the measurements.
  const double base8 = p.meas()[8], base12 = p.meas()[12], base15 = p.meas()[15];
  const double base9 = p.meas()[9];
  // The plan's changes by the rule of every run: a change at T acts from
  // step ceil(T * 3600) + 1 on.
  for (int f = 1; f <= kFlagCount; ++f)
    if (plan.flag == f || plan.flag == kAllFlags)
      s.schedule({step_index(plan.flag_on_h), ChangeKind::fault, f, 1.0, "plan"});
  if (plan.production_step != 0) {
    const int sp = setpoint_number("production");
    // The change is relative to the setpoint in params: -0.1 schedules 0.9 times that value.
    s.schedule({step_index(plan.step_at_h), ChangeKind::setpoint, sp,
                setpoint(params, sp) * (1.0 + plan.production_step), "plan"});
  }
  RunSummary r;
  const long total = step_index(plan.hours);
  double sum17 = 0;
  long n17 = 0;
  for (long k = 1; k <= total; ++k) {
    // Leaving here keeps the tripping step out of the maxima, the production mean and the CSV.
    if (s.step(1).tripped) {
      r.tripped = true;
      r.trip_h = p.trip().first_time;
      r.trip_limit = p.trip().first_limit();
      break;
    }
    const auto& m = p.meas();
    if (m[7] > r.max_pressure) r.max_pressure = m[7];
    const double dev[] = {std::fabs(m[8] - base8), std::fabs(m[12] - base12),
                          std::fabs(m[15] - base15)};
    for (double d : dev)
      if (d > r.max_level_dev) r.max_level_dev = d;
    if (std::fabs(m[9] - base9) > r.max_temp_dev) r.max_temp_dev = std::fabs(m[9] - base9);
    // Step 86401 is the first one averaged; a run that ends sooner leaves production_error at 0.
    if (k > 24 * 3600) {
      sum17 += m[17];
      ++n17;
    }
    if (plan.csv && k % plan.csv_steps == 0) {
      std::fprintf(plan.csv, "%.6f", p.time());
      for (int i = 1; i <= 41; ++i) std::fprintf(plan.csv, ",%.6g", m[i]);
      for (int i = 1; i <= 12; ++i) std::fprintf(plan.csv, ",%.6g", p.mv()[i]);
      std::fprintf(plan.csv, "\n");
    }
  }
  if (n17 > 0) {
    // Read after the loop, so a production step already made counts as the target. A mean of 22
    // against 20 gives +10.
    const double sp = s.controller()->setpoint(setpoint_number("production"));
    r.production_error = (sum17 / double(n17) - sp) / sp * 100.0;
  }
  return r;
}

bool apply_overrides(ControllerParams& params, int argc, char** argv, int first) {
  if ((argc - first) % 3 != 0) {
    std::fprintf(stderr, "overrides come as triples: loop field value\n");
    return false;
  }
  // Triples take effect as they are read: after a false return, those before the bad one remain in
  // params.
  for (int a = first; a + 2 < argc; a += 3) {
    LoopParams& lp = params.loop[loop_number(argv[a]) - 1];
    const std::string f = argv[a + 1];
    const double v = std::atof(argv[a + 2]);
    if (f == "setpoint") lp.setpoint = v;
    else if (f == "gain") lp.gain = v;
    else if (f == "reset") lp.reset_h = v;
    else if (f == "sample" && v >= 1 && v <= 86400) lp.sample_steps = std::int32_t(v);
    else if (f == "lo") lp.out_lo = v;
    else if (f == "hi") lp.out_hi = v;
    else if (f == "filter") lp.filter_h = v;
    else {
      std::fprintf(stderr,
                   "bad field '%s' or value; allowed: setpoint gain reset sample (1..86400) lo hi "
                   "filter\n",
                   f.c_str());
      return false;
    }
  }
  // Checked once all triples are in, so lo and hi can be moved one after the other.
  validate_controller_params(params);
  return true;
}

}  // namespace tools
}  // namespace plantsim
