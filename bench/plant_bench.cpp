// Timing of the plant model: one evaluation, one Euler step, one simulated
// hour, independent plants on several threads, and the reference floor they
// are measured against (264 draws of the generator written the plain way,
// and the exp/pow calls of one evaluation).
//
// After the benchmarks the binary prints each figure next to its reference
// (medians when --benchmark_repetitions is given). Single-thread figures use
// CPU time, the throughput figures wall-clock time.
//
// Open loop from the base case the plant crosses an operating limit after
// about four simulated hours (after about 0.58 h with every disturbance on);
// the stepping benchmarks therefore restart from the base case every 3600
// steps, outside the timed region, so that they measure a running plant.
#include <benchmark/benchmark.h>
#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "disturbances/random.h"
#include "model/evaluation.h"
#include "model/plant.h"
#include "numerics/exact_math.h"
#include "plantsim/control.h"
#include "plantsim/session.h"
#include "plantsim/plant.h"
#include "plantsim/plant_batch.h"

namespace {

using plant::EntryPoint;
using plant::kStep;

constexpr int kStepsPerHour = 3600;
constexpr int kDrawsPerEvaluation = 22 * 12;  // noise on meas[1..22]

// The base case as start_plant leaves it; copied, never restarted, by the
// benchmarks.
const EntryPoint& base_case() {
  static const EntryPoint e = [] {
    EntryPoint s{};
    plant::start_plant(s, plant::kStates);
    return s;
  }();
  return e;
}

// One host call of one step: step_plant with step_count 1, the caller
// advancing its own time as a host does.
void host_step(EntryPoint& e) {
  plant::step_plant(e, plant::kStates, 1);
  e.time = e.time + kStep;
}

void set_all_flags(EntryPoint& e, bool on) {
  for (int k = 1; k <= plant::kFlags; ++k)
    e.packed[plant::packed::dist_flags.first + k - 1] = on ? 1.0 : 0.0;
}

// ---------------------------------------------------------------------------
// One evaluation of the model at the base-case state.

void BM_Evaluation_TimeZero(benchmark::State& st) {
  EntryPoint e = base_case();
  for (auto _ : st) {
    plant::model_derivatives(e.store, plant::kStates, 0.0, e.state, e.deriv);
    benchmark::DoNotOptimize(e.deriv);
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_Evaluation_TimeZero);

// At one step past time zero: noise on the 22 continuous measurements, no
// analyzer sample due, no walk segment ending.
void BM_Evaluation_Noise(benchmark::State& st) {
  EntryPoint e = base_case();
  for (auto _ : st) {
    plant::model_derivatives(e.store, plant::kStates, kStep, e.state, e.deriv);
    benchmark::DoNotOptimize(e.deriv);
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_Evaluation_Noise);

// ---------------------------------------------------------------------------
// One Euler step at positive time, averaged over the first simulated hour
// (so the analyzer samples and walk segments of that hour are included).

// Through the library: step_plant with step_count 1, unpack and pack
// included, the caller advancing its time as a host does.
void BM_Step_Library(benchmark::State& st) {
  EntryPoint e = base_case();
  int k = 0;
  for (auto _ : st) {
    host_step(e);
    benchmark::DoNotOptimize(e.packed);
    if (++k == kStepsPerHour) {
      st.PauseTiming();
      e = base_case();
      k = 0;
      st.ResumeTiming();
    }
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_Step_Library);

// The bare step: evaluation and state update on the store, no packing.
void BM_Step_Bare(benchmark::State& st) {
  EntryPoint e = base_case();
  double time = e.time;
  int k = 0;
  for (auto _ : st) {
    plant::model_derivatives(e.store, plant::kStates, time, e.state, e.deriv);
    for (int i = 1; i <= plant::kStates; ++i) e.state[i] = e.state[i] + e.deriv[i] * kStep;
    time = time + kStep;
    benchmark::DoNotOptimize(e.state);
    if (++k == kStepsPerHour) {
      st.PauseTiming();
      e = base_case();
      time = e.time;
      k = 0;
      st.ResumeTiming();
    }
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_Step_Bare);

// ---------------------------------------------------------------------------
// Closed loop against open loop through the public API: one Plant::step(1)
// alone, and the same step followed by the base controller's update. Both
// restart from the base case every simulated hour, outside the timed region.

// Plant::step(1) of a plant with the given options, open loop from the base
// case (restart every 3600 steps).
void step_plant_with(benchmark::State& st, const plantsim::Plant& base) {
  plantsim::Plant p = base;
  int k = 0;
  for (auto _ : st) {
    p.step(1);
    benchmark::DoNotOptimize(p.mv().data());
    if (++k == kStepsPerHour) {
      st.PauseTiming();
      p = base;
      k = 0;
      st.ResumeTiming();
    }
  }
  st.SetItemsProcessed(st.iterations());
}

plantsim::Plant plant_with(const plantsim::PlantOptions& o) {
  plantsim::Plant p;
  p.set_options(o);
  return p;
}

void BM_Step_Plant(benchmark::State& st) {
  static const plantsim::Plant base;
  step_plant_with(st, base);
}
BENCHMARK(BM_Step_Plant);

// The same with the walks and the noise on two generators.
void BM_Step_Plant_Split(benchmark::State& st) {
  plantsim::PlantOptions o;
  o.streams = plantsim::RandomStreams::split;
  static const plantsim::Plant base = plant_with(o);
  step_plant_with(st, base);
}
BENCHMARK(BM_Step_Plant_Split);

// The same with every intensity and both noise scales at 0.5 (the scaled
// noise path), one stream.
void BM_Step_Plant_Scaled(benchmark::State& st) {
  plantsim::PlantOptions o;
  for (int k = 1; k <= plantsim::kFlagCount; ++k) o.intensity[k] = 0.5;
  o.meas_noise_scale = 0.5;
  o.analyzer_noise_scale = 0.5;
  static const plantsim::Plant base = plant_with(o);
  step_plant_with(st, base);
}
BENCHMARK(BM_Step_Plant_Scaled);

void BM_Step_ClosedLoop(benchmark::State& st) {
  static const plantsim::Plant base;
  plantsim::Plant p = base;
  plantsim::Controller started;
  started.start(base);
  plantsim::Controller c = started;
  int k = 0;
  for (auto _ : st) {
    p.step(1);
    c.update(p);
    benchmark::DoNotOptimize(p.mv().data());
    if (++k == kStepsPerHour) {
      st.PauseTiming();
      p = base;
      c = started;
      k = 0;
      st.ResumeTiming();
    }
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_Step_ClosedLoop);

// The same closed-loop step through the library's one loop, a Session's
// step(1) call per step (the change queue empty): what the loop adds.
void BM_Step_Session(benchmark::State& st) {
  const plantsim::Session started;
  plantsim::Session s = started;
  int k = 0;
  for (auto _ : st) {
    s.step(1);
    benchmark::DoNotOptimize(s.plant().mv().data());
    if (++k == kStepsPerHour) {
      st.PauseTiming();
      s = started;
      k = 0;
      st.ResumeTiming();
    }
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_Step_Session);

// ---------------------------------------------------------------------------
// Plants stepped together: a PlantBatch of N plants (seeds 1..N apart),
// portable or wide code, one batch step per iteration; the figure is per
// plant step (items are plant steps). Restart every simulated hour.

void BM_Batch(benchmark::State& st) {
  const int n = int(st.range(0));
  const auto code = st.range(1) ? plantsim::BatchCode::wide : plantsim::BatchCode::portable;
  if (code == plantsim::BatchCode::wide && !plantsim::PlantBatch::wide_available()) {
    st.SkipWithError("no wide code on this processor");
    return;
  }
  std::vector<plantsim::Plant> base(n);
  for (int j = 0; j < n; ++j) base[j].set_seed(1431655765.0 + 2.0 * j);
  std::vector<plantsim::Plant> plants = base;
  std::vector<plantsim::Plant*> lanes;
  for (auto& p : plants) lanes.push_back(&p);
  const plantsim::PlantBatch batch(code);
  int k = 0;
  for (auto _ : st) {
    batch.step(lanes);
    benchmark::DoNotOptimize(plants[0].mv().data());
    if (++k == kStepsPerHour) {
      st.PauseTiming();
      for (int j = 0; j < n; ++j) plants[j] = base[j];
      k = 0;
      st.ResumeTiming();
    }
  }
  st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_Batch)->ArgNames({"plants", "wide"})->ArgsProduct({{1, 4, 8, 16, 32}, {0, 1}});

// Closed-loop runs through the one run loop together: advance_together of
// N runs (plant and base controller, seeds 2 apart), 360 steps a call, the
// figure per plant step; restart every simulated hour.
void BM_Advance_Together(benchmark::State& st) {
  const int n = int(st.range(0));
  constexpr long kCall = 360;
  std::vector<plantsim::Plant> base(n);
  std::vector<plantsim::Controller> started(n);
  for (int j = 0; j < n; ++j) {
    base[j].set_seed(1431655765.0 + 2.0 * j);
    started[j].start(base[j]);
  }
  std::vector<plantsim::Plant> plants = base;
  std::vector<plantsim::Controller> controllers = started;
  std::vector<plantsim::Run> runs(n);
  std::int64_t done = 0;
  const plantsim::PlantBatch batch;
  for (auto _ : st) {
    for (int j = 0; j < n; ++j) runs[j] = {&plants[j], &controllers[j], nullptr, nullptr, done, kCall};
    benchmark::DoNotOptimize(plantsim::advance_together(runs, batch));
    done += kCall;
    if (done == kStepsPerHour) {
      st.PauseTiming();
      plants = base;
      controllers = started;
      done = 0;
      st.ResumeTiming();
    }
  }
  st.SetItemsProcessed(st.iterations() * n * kCall);
}
BENCHMARK(BM_Advance_Together)->ArgName("plants")->Arg(1)->Arg(16);

// The controller's update alone, at successive step times on the base-case
// measurements (every loop runs its sample instants as in a run).
void BM_Controller_Update(benchmark::State& st) {
  static const plantsim::Plant base;
  plantsim::ControllerParams params = plantsim::default_controller_params();
  plantsim::ControllerState state{};
  double meas[plantsim::kMeasCount], mv[plantsim::kValveCount];
  for (int i = 0; i < plantsim::kMeasCount; ++i) meas[i] = base.meas().data()[i];
  for (int i = 0; i < plantsim::kValveCount; ++i) mv[i] = base.mv().data()[i];
  plantsim::controller_start(params, state, 0.0, meas, mv);
  const plantsim::ControllerState started = state;
  double time = 0;
  int k = 0;
  for (auto _ : st) {
    time = time + plantsim::kStepHours;
    plantsim::controller_update(params, state, time, meas, mv);
    benchmark::DoNotOptimize(mv);
    if (++k == kStepsPerHour) {
      st.PauseTiming();
      state = started;
      time = 0;
      k = 0;
      st.ResumeTiming();
    }
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_Controller_Update);

// ---------------------------------------------------------------------------
// One simulated hour from the base case through the library API.
//   all_flags: 0 no disturbance, 1 all twenty flags on
//   one_call:  0 3600 host calls of one step, 1 one call of 3600 steps
void BM_Hour(benchmark::State& st) {
  const bool all_flags = st.range(0) != 0;
  const bool one_call = st.range(1) != 0;
  EntryPoint e;
  for (auto _ : st) {
    st.PauseTiming();
    e = base_case();
    set_all_flags(e, all_flags);
    st.ResumeTiming();
    if (one_call) {
      plant::step_plant(e, plant::kStates, kStepsPerHour);
    } else {
      for (int k = 0; k < kStepsPerHour; ++k) host_step(e);
    }
    benchmark::DoNotOptimize(e.packed);
  }
  st.SetItemsProcessed(st.iterations() * kStepsPerHour);
}
BENCHMARK(BM_Hour)
    ->ArgNames({"all_flags", "one_call"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The reference floor.

// 264 draws of the generator, written as the plain translation of its
// definition: the rounded product, the remainder, the scaling.
void BM_Reference_Draws264(benchmark::State& st) {
  double seed = 1431655765.0;
  for (auto _ : st) {
    for (int k = 0; k < kDrawsPerEvaluation; ++k) {
      seed = std::fmod(seed * 9228907.0, 4294967296.0);
      double u = seed * 2.3283064365386963e-10;
      benchmark::DoNotOptimize(u);
    }
  }
  st.SetItemsProcessed(st.iterations() * kDrawsPerEvaluation);
}
BENCHMARK(BM_Reference_Draws264);

// For information: the same 264 draws through the model's own generator,
// the way the measurement noise makes them (22 gauss_noise of 12 draws).
void BM_Generator_Draws264(benchmark::State& st) {
  plant::DataStore store{};
  store.random_seed = 1431655765.0;
  for (auto _ : st) {
    for (int k = 1; k <= 22; ++k) {
      double g = plant::gauss_noise(store, 1.0);
      benchmark::DoNotOptimize(g);
    }
  }
  st.SetItemsProcessed(st.iterations() * kDrawsPerEvaluation);
}
BENCHMARK(BM_Generator_Draws264);

// The transcendental calls of one evaluation: two two-phase vessels with a
// vapour pressure exp for each of components 4-8 (10 exp), the kinetics with
// three Arrhenius exp and two pow of partial pressures. Arguments are those
// of the base case.
struct LibmArguments {
  double exp_arg[13];
  double pow_base[2];
  double pow_exp[2];
};

LibmArguments base_case_libm_arguments() {
  const plant::ProcessBlock& pb = base_case().store.process_block;
  const plant::ComponentTable& c = base_case().store.component_table;
  LibmArguments a{};
  int n = 0;
  for (double temp : {pb.reactor_temp, pb.separator_temp})
    for (int k = 4; k <= plant::kComponents; ++k)
      a.exp_arg[n++] = c.vapour_pressure_b[k] / (temp + c.vapour_pressure_c[k]) + c.vapour_pressure_a[k];
  const double T = pb.reactor_temp_k;
  a.exp_arg[n++] = double(31.585953f) - double(20130.852f) / T;
  a.exp_arg[n++] = double(3.00094f) - double(10065.426f) / T;
  a.exp_arg[n++] = double(53.406044f) - double(30196.275f) / T;
  a.pow_base[0] = pb.reactor_partial_pressure[1];
  a.pow_base[1] = pb.reactor_partial_pressure[3];
  a.pow_exp[0] = double(1.1544f);
  a.pow_exp[1] = double(0.3735f);
  return a;
}

// The same calls through the C library and through the model's correctly
// rounded functions.
struct LibmCalls {
  static double exp(double x) { return std::exp(x); }
  static double pow(double x, double y) { return std::pow(x, y); }
};
struct ExactCalls {
  static double exp(double x) { return numerics::exp(x); }
  static double pow(double x, double y) { return numerics::pow(x, y); }
};

template <class Calls>
void evaluation_transcendentals(benchmark::State& st) {
  LibmArguments a = base_case_libm_arguments();
  for (auto _ : st) {
    for (double& x : a.exp_arg) {
      benchmark::DoNotOptimize(x);
      double r = Calls::exp(x);
      benchmark::DoNotOptimize(r);
    }
    for (int i = 0; i < 2; ++i) {
      benchmark::DoNotOptimize(a.pow_base[i]);
      double r = Calls::pow(a.pow_base[i], a.pow_exp[i]);
      benchmark::DoNotOptimize(r);
    }
  }
  st.SetItemsProcessed(st.iterations() * 15);
}

void BM_Reference_Libm(benchmark::State& st) { evaluation_transcendentals<LibmCalls>(st); }
BENCHMARK(BM_Reference_Libm);
void BM_Exact_Math(benchmark::State& st) { evaluation_transcendentals<ExactCalls>(st); }
BENCHMARK(BM_Exact_Math);

// One exp and one pow whose results lie so close to a midpoint that the
// accurate path decides them (exp(2^-26), and a hard case of pow at the
// rate-law exponent from tests/numerics/hard_cases.h) — information: the
// cost of the rare accurate path.
void BM_Exact_Math_Accurate(benchmark::State& st) {
  double x = 0x1p-26, base = 0x1.c2f9b63e88d91p+8, y = double(1.1544f);
  for (auto _ : st) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(base);
    double r = numerics::exp(x) + numerics::pow(base, y);
    benchmark::DoNotOptimize(r);
  }
  st.SetItemsProcessed(st.iterations() * 2);
}
BENCHMARK(BM_Exact_Math_Accurate);

// ---------------------------------------------------------------------------
// Independent plants, one entry point per thread, each stepping through the
// library. items_per_second is the sum over the threads: steps per second of
// all plants together.
void BM_Throughput(benchmark::State& st) {
  EntryPoint e = base_case();
  int k = 0;
  for (auto _ : st) {
    host_step(e);
    benchmark::DoNotOptimize(e.packed);
    if (++k == kStepsPerHour) {
      e = base_case();  // about 1/3600 of the work; kept inside the timing
      k = 0;
    }
  }
  st.SetItemsProcessed(st.iterations());
}

// Two plants against one, with each thread pinned to a core. The cores of a
// virtual machine need not be equally fast (here one plant alone runs from
// about 270 k to 430 k steps/s depending on the core), so "two plants on two
// threads against one plant on one thread" mostly measures which cores the
// scheduler picked. Each round therefore takes two cores A and B, runs one
// plant alone on A, one alone on B, then two at once on A and B, and
// reports what the pair delivers against the two plants alone:
//   speed-up = 2 * rate(A and B together) / (rate(A alone) + rate(B alone)),
// which is rate(2 threads) / rate(1 thread) on cores of equal speed. Each
// run steps each plant through ten simulated hours, each hour from the base
// case again (runs of a few milliseconds would mostly time cores waking up).
constexpr int kHoursPerRound = 10;

// Steps per second of all plants together, one plant per listed core.
double plants_per_second(const std::vector<int>& cores) {
  std::vector<std::thread> pool;
  std::vector<EntryPoint> plants(cores.size());  // side by side, as a user keeps them
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t t = 0; t < cores.size(); ++t) {
    pool.emplace_back([&plants, t] {
      EntryPoint& e = plants[t];
      for (int h = 0; h < kHoursPerRound; ++h) {
        e = base_case();
        for (int k = 0; k < kStepsPerHour; ++k) host_step(e);
      }
      benchmark::DoNotOptimize(e.packed);
    });
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cores[t], &set);
    pthread_setaffinity_np(pool.back().native_handle(), sizeof set, &set);
#endif
  }
  for (auto& th : pool) th.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return double(cores.size()) * kHoursPerRound * kStepsPerHour / seconds;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Closed loop against open loop in alternating rounds of one simulated hour
// each, so that both see the same host load; per step, the fastest round of
// each and the median of the per-round ratios.
void print_closed_loop_rounds() {
  static const plantsim::Plant base;
  plantsim::Controller started;
  started.start(base);
  auto hour = [&](bool closed) {
    plantsim::Plant p = base;
    plantsim::Controller c = started;
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < kStepsPerHour; ++k) {
      p.step(1);
      if (closed) c.update(p);
    }
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(p.mv().data());
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / kStepsPerHour;
  };
  double best_open = 1e30, best_closed = 1e30;
  std::vector<double> ratios;
  for (int r = 0; r < 21; ++r) {
    const double open = hour(false);
    const double closed = hour(true);
    best_open = std::min(best_open, open);
    best_closed = std::min(best_closed, closed);
    ratios.push_back(closed / open);
  }
  const double m = median_of(ratios);
  std::printf("\nClosed loop against open loop, 21 alternating rounds of one hour\n");
  std::printf("  fastest hour per step: plant %.1f ns, closed loop %.1f ns, ratio %.4f\n", best_open,
              best_closed, best_closed / best_open);
  std::printf("  median of the per-round ratios %.4f   (target <= 1.1: %s)\n", m,
              m <= 1.1 ? "met" : "NOT met");
}

void print_pinned_pairs(int cores) {
  if (cores < 2) return;
  std::printf("\nTwo plants on two pinned cores against each plant alone on its core\n");
  std::vector<double> speedups;
  for (int r = 0; r < 7; ++r) {
    const int a = r % cores, b = (r + cores / 2) % cores;
    const double alone_a = plants_per_second({a});
    const double alone_b = plants_per_second({b});
    const double pair = plants_per_second({a, b});
    const double speedup = 2.0 * pair / (alone_a + alone_b);
    speedups.push_back(speedup);
    std::printf("  cores %2d,%2d: alone %7.0f k and %7.0f k, together %7.0f k steps/s, "
                "speed-up %.2f\n",
                a, b, alone_a / 1e3, alone_b / 1e3, pair / 1e3, speedup);
  }
  const double m = median_of(speedups);
  std::printf("  median speed-up of two plants on two threads: %.2f   (target >= 1.8: %s)\n", m,
              m >= 1.8 ? "met" : "NOT met");
}

int all_cores() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int(n);
}

// ---------------------------------------------------------------------------
// Figures and ratios.

// Console output as usual; every run is also kept for the summary.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  struct Figure {
    std::vector<double> cpu_ns, real_ns, items_per_s;  // one per repetition
    bool have_median = false;
    double median_cpu_ns = 0, median_real_ns = 0, median_items_per_s = 0;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      Figure& f = figures_[r.run_name.str()];
      const double unit = unit_ns(r.time_unit);
      const auto ips = r.counters.find("items_per_second");
      const double items = ips == r.counters.end() ? 0.0 : double(ips->second);
      if (r.run_type == Run::RT_Iteration) {
        f.cpu_ns.push_back(r.GetAdjustedCPUTime() * unit);
        f.real_ns.push_back(r.GetAdjustedRealTime() * unit);
        f.items_per_s.push_back(items);
      } else if (r.aggregate_name == "median") {
        f.have_median = true;
        f.median_cpu_ns = r.GetAdjustedCPUTime() * unit;
        f.median_real_ns = r.GetAdjustedRealTime() * unit;
        f.median_items_per_s = items;
      }
    }
  }

  // Median over the repetitions; false if the benchmark did not run.
  bool cpu_ns(const std::string& name, double& v) const { return get(name, 0, v); }
  bool items_per_s(const std::string& name, double& v) const { return get(name, 1, v); }

 private:
  static double unit_ns(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kNanosecond: return 1.0;
      case benchmark::kMicrosecond: return 1e3;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kSecond: return 1e9;
    }
    return 1.0;
  }
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
  }
  bool get(const std::string& name, int what, double& v) const {
    const auto it = figures_.find(name);
    if (it == figures_.end()) return false;
    const Figure& f = it->second;
    if (f.have_median) {
      v = what == 0 ? f.median_cpu_ns : f.median_items_per_s;
      return true;
    }
    const std::vector<double>& xs = what == 0 ? f.cpu_ns : f.items_per_s;
    if (xs.empty()) return false;
    v = median(xs);
    return true;
  }

  std::map<std::string, Figure> figures_;
};

void print_summary(const CollectingReporter& rep, int cores) {
  std::printf("\nFigures (medians) and their ratios to the reference\n");
  double draws = 0;
  if (!rep.cpu_ns("BM_Reference_Draws264", draws) || !(draws > 0)) {
    std::printf("  reference BM_Reference_Draws264 not run: no ratios to it\n");
  } else {
    std::printf("  %-44s %12.1f ns\n", "reference: 264 draws, plain fmod", draws);
    struct Row {
      const char* name;
      const char* label;
      double per_item;  // work units of one iteration
    };
    const Row rows[] = {
        {"BM_Generator_Draws264", "264 draws, model generator", 1},
        {"BM_Reference_Libm", "13 exp + 2 pow (one evaluation's libm)", 1},
        {"BM_Exact_Math", "13 exp + 2 pow, correctly rounded", 1},
        {"BM_Exact_Math_Accurate", "1 exp + 1 pow, accurate path", 1},
        {"BM_Evaluation_TimeZero", "evaluation at time 0", 1},
        {"BM_Evaluation_Noise", "evaluation at positive time", 1},
        {"BM_Step_Library", "step, step_plant(step_count 1)", 1},
        {"BM_Step_Bare", "step, evaluation + update", 1},
        {"BM_Hour/all_flags:0/one_call:0", "hour, 3600 calls, no flags, per step", kStepsPerHour},
        {"BM_Hour/all_flags:1/one_call:0", "hour, 3600 calls, all flags, per step", kStepsPerHour},
        {"BM_Hour/all_flags:0/one_call:1", "hour, one call, no flags, per step", kStepsPerHour},
        {"BM_Hour/all_flags:1/one_call:1", "hour, one call, all flags, per step", kStepsPerHour},
    };
    for (const Row& r : rows) {
      double t = 0;
      if (!rep.cpu_ns(r.name, t)) continue;
      const double per = t / r.per_item;
      std::printf("  %-44s %12.1f ns   ratio %.4f", r.label, per, per / draws);
      if (std::string(r.name) == "BM_Step_Library")
        std::printf("   (target <= 0.15: %s)", per / draws <= 0.15 ? "met" : "NOT met");
      std::printf("\n");
    }
    double libm = 0, eval = 0, exact = 0;
    if (rep.cpu_ns("BM_Reference_Libm", libm) && rep.cpu_ns("BM_Evaluation_Noise", eval) &&
        libm > 0)
      std::printf("  %-44s %12s      ratio %.2f\n", "evaluation at positive time / libm calls", "",
                  eval / libm);
    if (rep.cpu_ns("BM_Reference_Libm", libm) && rep.cpu_ns("BM_Exact_Math", exact) && libm > 0)
      std::printf("  %-44s %12s      ratio %.2f\n", "correctly rounded / libm calls", "", exact / libm);
  }

  double open_step = 0, closed_step = 0;
  if (rep.cpu_ns("BM_Step_Plant", open_step) && rep.cpu_ns("BM_Step_ClosedLoop", closed_step) &&
      open_step > 0) {
    std::printf("\nClosed loop against open loop (Plant::step(1), then Controller::update)\n");
    std::printf("  %-44s %12.1f ns\n", "plant step", open_step);
    std::printf("  %-44s %12.1f ns   ratio %.4f   (target <= 1.1: %s)\n",
                "closed-loop step", closed_step, closed_step / open_step,
                closed_step / open_step <= 1.1 ? "met" : "NOT met");
    // The open-loop plant drifts off its operating point, where the model
    // costs more per step; the update alone, added to the plant step, is
    // the comparison on equal terms.
    double update = 0;
    if (rep.cpu_ns("BM_Controller_Update", update))
      std::printf("  %-44s %12.1f ns   (plant step + update) / plant step %.4f\n",
                  "controller update alone", update, (open_step + update) / open_step);
  }

  double one = 0;
  if (rep.items_per_s("BM_Throughput/real_time/threads:1", one) && one > 0) {
    std::printf("\nThroughput of independent plants (steps per second, all plants together)\n");
    std::printf("  %-12s %14.0f steps/s\n", "1 thread", one);
    std::vector<int> counts{2};
    if (cores > 2) counts.push_back(cores);
    for (int n : counts) {
      double v = 0;
      const std::string name = "BM_Throughput/real_time/threads:" + std::to_string(n);
      if (!rep.items_per_s(name, v)) continue;
      std::printf("  %-12s %14.0f steps/s   ratio to 1 thread %.2f (per thread %.2f)",
                  (std::to_string(n) + " threads").c_str(), v, v / one, v / one / n);
      if (n == 2) std::printf("   (target >= 1.8: %s)", v / one >= 1.8 ? "met" : "NOT met");
      std::printf("\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // --benchmarks_only: the benchmarks and nothing after them (for
  // bench/compare_builds.py, which takes the figures from the JSON output).
  bool benchmarks_only = false;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--benchmarks_only") {
      benchmarks_only = true;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  const int cores = all_cores();
  auto* tp = benchmark::RegisterBenchmark("BM_Throughput", BM_Throughput);
  tp->Threads(1)->Threads(2);
  if (cores > 2) tp->Threads(cores);
  tp->UseRealTime();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (benchmarks_only) {
    benchmark::Shutdown();
    return 0;
  }
  print_summary(reporter, cores);
  print_closed_loop_rounds();
  print_pinned_pairs(cores);
  benchmark::Shutdown();
  return 0;
}
