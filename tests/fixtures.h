// Shared helpers of the model tests: a started plant, a runner that walks
// the stages of one evaluation so a test can step in between them, an
// independent replay of the random stream, and a check against reference
// values at the digits they are quoted with.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "model/evaluation.h"
#include "api/plant_access.h"
#include "model/plant.h"
#include "plantsim/plant.h"

namespace plant {
namespace test {

// A plant started in a fresh, all-zero store (temperature solves start from 0).
inline std::unique_ptr<EntryPoint> started_plant(double state_count = 50) {
  auto e = std::make_unique<EntryPoint>();
  start_plant(*e, state_count);
  return e;
}

// Runs one evaluation stage by stage; run_to(s) runs every stage not yet run
// up to and including s. Between two calls a test may change what the next
// stages read from the store.
class StageRunner {
 public:
  StageRunner(DataStore& store, const StateVector& state, double time)
      : store_(store), state_(state) {
    ev.n = kStates;
    ev.time = time;
  }

  // Stages follow kStageOrder, the list model_derivatives runs.
  void run_to(Stage last) {
    while (next_ < int(std::size(kStageOrder))) {
      const Stage s = kStageOrder[next_++];
      run(s);
      if (s == last) break;
    }
  }
  void run_all() { run_to(Stage::Valves); }  // every stage but the freeze

  Evaluation ev;
  StateVector deriv{};

 private:
  void run(Stage s) { run_stage(s, store_, state_, ev, deriv); }

  DataStore& store_;
  const StateVector& state_;
  int next_ = 0;
};

// The random stream by its literal definition (rounded product, then fmod),
// for replaying what the model should have drawn.
struct Replay {
  double seed;
  double uniform(int range_flag) {
    seed = std::fmod(seed * 9228907.0, 4294967296.0);
    return range_flag >= 0 ? seed * 2.3283064365386963e-10
                           : 2.0 * seed * 2.3283064365386963e-10 - 1.0;
  }
  double gauss(double sigma) {
    double sum = 0.0;
    for (int k = 1; k <= 12; ++k) sum += uniform(k);
    return (sum - 6.0) * sigma;
  }
  void skip(int draws) {
    for (int k = 0; k < draws; ++k) uniform(1);
  }
};

// Agreement with a reference quoted as a decimal string: |actual - ref| at
// most half a unit of the last digit shown.
inline ::testing::AssertionResult AgreesToShownDigits(const char* actual_expr, const char*,
                                                      double actual, const char* shown) {
  const double ref = std::strtod(shown, nullptr);
  const char* dot = std::strchr(shown, '.');
  const int decimals = dot ? int(std::strlen(dot + 1)) : 0;
  const double half_unit = 0.5 * std::pow(10.0, -decimals);
  if (std::fabs(actual - ref) <= half_unit * (1.0 + 1e-9)) return ::testing::AssertionSuccess();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", actual);
  return ::testing::AssertionFailure()
         << actual_expr << " = " << buf << " does not show as " << shown;
}
#define EXPECT_SHOWN(actual, shown) \
  EXPECT_PRED_FORMAT2(::plant::test::AgreesToShownDigits, actual, shown)

// Bitwise equality of two objects of plain data.
template <class T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace test
}  // namespace plant
