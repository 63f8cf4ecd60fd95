// Mixture properties: enthalpy branches, their temperature slopes, the
// Newton solve for temperature and the liquid density.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "physics/properties.h"
#include "tests/fixtures.h"

namespace plant {
namespace {

class Properties : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto e = test::started_plant();
    table_ = new ComponentTable(e->store.component_table);
  }
  static void TearDownTestSuite() {
    delete table_;
    table_ = nullptr;
  }
  const ComponentTable& c() const { return *table_; }

  static CompVector pure(int k) {
    CompVector x{};
    x[k] = 1.0;
    return x;
  }
  // A few compositions: the reactor liquid, a vapour with every component,
  // and pure components 1 and 8.
  static std::vector<CompVector> compositions() {
    const CompVector liquid = {{0, 0, 0, 0.00124, 0.0712, 0.00867, 0.455, 0.465}};
    const CompVector vapour = {{0.32, 0.089, 0.26, 0.069, 0.187, 0.016, 0.035, 0.024}};
    return {liquid, vapour, pure(1), pure(8)};
  }

  static ComponentTable* table_;
};
ComponentTable* Properties::table_ = nullptr;

double enthalpy(const ComponentTable& c, const CompVector& x, double t, int32_t phase) {
  double v = 123.0;  // must be overwritten
  mixture_enthalpy(c, x, t, v, phase);
  return v;
}
double slope(const ComponentTable& c, const CompVector& x, double t, int32_t phase) {
  double v = 123.0;
  enthalpy_slope(c, x, t, v, phase);
  return v;
}

TEST_F(Properties, LiquidEnthalpyIsZeroAtZeroCelsius) {
  for (const CompVector& x : compositions()) EXPECT_EQ(enthalpy(c(), x, 0.0, kLiquid), 0.0);
}

TEST_F(Properties, VapourEnergyAndOtherPhaseValues) {
  const double kelvin = double(273.15f);
  for (const CompVector& x : compositions()) {
    for (double t : {-20.0, 0.0, 45.0, 120.4, 300.0}) {
      const double h1 = enthalpy(c(), x, t, kVapour);
      EXPECT_EQ(enthalpy(c(), x, t, kVapourEnergy), h1 - (t + kelvin) * 3.57696e-6) << t;
      EXPECT_EQ(slope(c(), x, t, kVapourEnergy), slope(c(), x, t, kVapour) - 3.57696e-6) << t;
      for (int32_t other : {5, -1, 3}) {
        EXPECT_EQ(enthalpy(c(), x, t, other), h1) << "phase " << other;
        EXPECT_EQ(slope(c(), x, t, other), slope(c(), x, t, kVapour)) << "phase " << other;
      }
    }
  }
  // At 0 deg C the vapour enthalpy is the vaporization heat alone.
  for (int k = 1; k <= kComponents; ++k)
    EXPECT_EQ(enthalpy(c(), pure(k), 0.0, kVapour),
              c().mol_weight[k] * c().vaporization_heat[k]) << k;
}

// The slope is the derivative of the enthalpy: a central difference agrees
// to the accuracy of the difference (catches a wrong factor in either).
TEST_F(Properties, SlopeIsTheDerivativeOfTheEnthalpy) {
  const double dt = 1e-3;
  for (const CompVector& x : compositions()) {
    for (int32_t phase : {kLiquid, kVapour, kVapourEnergy}) {
      for (double t : {-10.0, 25.0, 80.0, 160.0}) {
        const double fd =
            (enthalpy(c(), x, t + dt, phase) - enthalpy(c(), x, t - dt, phase)) / (2 * dt);
        const double s = slope(c(), x, t, phase);
        EXPECT_NEAR(fd, s, 1e-7 * std::fabs(s)) << "phase " << phase << " at " << t;
      }
    }
  }
}

TEST_F(Properties, TemperatureSolveConverges) {
  for (const CompVector& x : compositions()) {
    for (int32_t phase : {kLiquid, kVapour, kVapourEnergy}) {
      for (double t_star : {-5.0, 65.731, 120.4, 200.0}) {
        const double target = enthalpy(c(), x, t_star, phase);
        for (double guess : {t_star + 3.0, t_star - 40.0, 0.0}) {
          double t = guess;
          mixture_temperature(c(), x, t, target, phase);
          EXPECT_NEAR(t, t_star, 1e-12 * std::fmax(1.0, std::fabs(t_star)))
              << "phase " << phase << " from " << guess;
        }
        // From the exact answer the first step is 0: the answer comes back
        // to the bit.
        double t = t_star;
        mixture_temperature(c(), x, t, target, phase);
        EXPECT_EQ(t, t_star) << "phase " << phase;
      }
    }
  }
}

TEST_F(Properties, FailedSolveReturnsTheGuess) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CompVector none{};  // all fractions 0: slope 0 in the liquid branch
  const struct {
    const char* what;
    CompVector x;
    double target;
    int32_t phase;
  } cases[] = {
      {"NaN target", compositions()[0], nan, kLiquid},
      {"NaN target, vapour", compositions()[1], nan, kVapourEnergy},
      {"zero slope, target 1", none, 1.0, kLiquid},
      {"zero slope, target 0", none, 0.0, kLiquid},
      {"zero slope, vapour", none, 0.5, kVapour},
      {"infinite target", compositions()[0], std::numeric_limits<double>::infinity(), kLiquid},
  };
  for (const auto& k : cases) {
    for (double guess : {0.0, 37.5, -12.25}) {
      double t = guess;
      mixture_temperature(c(), k.x, t, k.target, k.phase);
      EXPECT_EQ(t, guess) << k.what;
    }
  }
}

// Solves side by side, on the plain and the wide code, end with the bits
// of each solve alone: solves that converge in different numbers of steps,
// from the answer, never, or on NaN, in every phase, mixed in one call.
TEST_F(Properties, SolvesSideBySideEqualEachSolveAlone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CompVector none{};
  struct Solve {
    CompVector x;
    double target;
    int32_t phase;
    double guess;
  };
  std::vector<Solve> cases;
  for (const CompVector& x : compositions())
    for (int32_t phase : {kLiquid, kVapour, kVapourEnergy})
      for (double t_star : {-5.0, 65.731, 200.0})
        for (double guess : {t_star, t_star + 3.0, t_star - 40.0, 0.0})
          cases.push_back({x, enthalpy(c(), x, t_star, phase), phase, guess});
  cases.push_back({compositions()[0], nan, kLiquid, 37.5});
  cases.push_back({none, 1.0, kLiquid, -12.25});
  cases.push_back({compositions()[1], std::numeric_limits<double>::infinity(), kVapourEnergy, 3.0});
  for (int count : {1, 3, 4, 7, kMaxTemperatureSolves})
    for (std::size_t first = 0; first < cases.size(); first += std::size_t(count)) {
      const int n = int(std::min<std::size_t>(std::size_t(count), cases.size() - first));
      for (LaneCode code : {LaneCode::portable, LaneCode::wide}) {
        std::vector<double> temp(std::size_t(n) + 1, -1.0);  // one past the end stays untouched
        std::vector<TemperatureSolve> solves;
        for (int j = 0; j < n; ++j) {
          const Solve& k = cases[first + std::size_t(j)];
          temp[std::size_t(j)] = k.guess;
          solves.push_back({&c(), &k.x, &temp[std::size_t(j)], k.target, k.phase});
        }
        mixture_temperatures(solves.data(), n, code);
        for (int j = 0; j < n; ++j) {
          const Solve& k = cases[first + std::size_t(j)];
          double alone = k.guess;
          mixture_temperature(c(), k.x, alone, k.target, k.phase);
          EXPECT_TRUE(test::same_bits(temp[std::size_t(j)], alone))
              << "solve " << first + std::size_t(j) << " of " << count << (code == LaneCode::wide ? ", wide" : "");
        }
        EXPECT_EQ(temp[std::size_t(n)], -1.0);
      }
    }
}

TEST_F(Properties, LiquidDensity) {
  for (double t : {-50.0, 0.0, 65.0, 500.0}) {
    double rho = 0.0;
    liquid_density(c(), pure(1), t, rho);
    EXPECT_EQ(rho, 0.5) << t;
  }
  // Pure component 4 at 0 deg C: mass density over molecular weight.
  double rho4 = 0.0;
  liquid_density(c(), pure(4), 0.0, rho4);
  EXPECT_DOUBLE_EQ(rho4, double(23.3f) / 32.0);
}

}  // namespace
}  // namespace plant
