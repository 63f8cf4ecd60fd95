// One plant for a C++ program: start it, step it, read it, upset it.
//
//   plantsim::Plant p;                 // at the base case, time 0
//   p.set_seed(12345);                 // optional: another noise sequence
//   p.set_disturbance(6, true);        // feed 3 lost from now on
//   p.step(3600);                      // one simulated hour
//   double kpa = p.meas()[plantsim::measurement_number("reactor_pressure")];
//   if (p.trip().tripped) ...          // which limit, and when
//
// Vectors are indexed from 1, as in the plant's tables (names.h). Each call
// checks its arguments and throws std::invalid_argument or std::out_of_range
// with a message that says what was given and what is allowed. A Plant owns
// all of its data: any number of them may run at once, one per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "plantsim/names.h"
#include "plantsim/one_based.h"
#include "plantsim/plant_options.h"
#include "plantsim/report.h"

namespace plant {
struct EntryPoint;  // the model's working data, behind the Plant
}

namespace plantsim {

namespace detail {
struct PlantAccess;  // the library's own way in, for its tests and plug-ins
}

constexpr int kStateCount = kStateNameCount;  // state and deriv: 50
constexpr int kPackedCount = 869;   // packed persistent state
constexpr int kSeedElement = 849;   // packed element that holds the generator's seed
constexpr std::uint32_t kSeedMax = 4294967295u;  // largest generator seed (2^32 - 1); the smallest is 1
// Euler step of one second: the single-precision value of 1/3600 h.
constexpr double kStepHours = double(0.00027777778f);

// What a plant carries from one step to the next, as plain numbers: a
// host keeps it (a console snapshot, a saved session) and restores it into
// any Plant. The derivatives and the evaluation report are not part of it:
// after a restore they are those of the next step.
// h; the largest model time a snapshot may carry: up to it a step of one
// second still moves the clock by that step (rounding aside).
constexpr double kMaxSnapshotHours = 1e9;

struct PlantSnapshot {
  double time_h = 0;                          // h, model time
  OneBased<double, kStateCount> state{};      // model units (state())
  OneBased<double, kMeasCount> meas{};        // engineering units (meas())
  OneBased<double, kValveCount> mv{};         // percent, valve commands (mv())
  OneBased<double, kPackedCount> packed{};    // packed persistent state (packed())
  TripStatus trip{};                          // trip status since the last start
  PlantOptions options{};                     // experimental options (options())
  double noise_state = kDefaultNoiseSeed;     // noise generator state, whole number < 2^32
};

class Plant {
 public:
  // A plant at the base case, time 0. state_count (0..50) is how many of
  // the 50 states each step integrates; the rest stay where they are.
  explicit Plant(int state_count = kStateCount);
  Plant(const Plant& other);             // an independent copy that continues alike
  Plant& operator=(const Plant& other);
  // A moved-from Plant holds no plant: assigning a Plant to it or start()
  // makes it whole again; any other call throws std::logic_error.
  Plant(Plant&&) noexcept;
  Plant& operator=(Plant&&) noexcept;
  ~Plant();

  // Back to the base case at time 0 in a cleared store: bit for bit what a
  // new Plant is, whatever ran before. Disturbances off, base seed; the
  // options stay, their noise seed restarts the noise generator.
  void start();
  // steps (>= 0) Euler steps of one second each; time advances by kStepHours each.
  void step(long steps = 1);

  double time() const;                              // h
  const OneBased<double, kStateCount>& state() const;  // model units (lb-mol, MMBTU, degC, %)
  const OneBased<double, kStateCount>& deriv() const;  // per hour, of the last evaluation
  const OneBased<double, kMeasCount>& meas() const;    // engineering units (names.h)
  double meas(int k) const;                          // checked: k in 1..41

  // Valve commands in percent, read by the next step. mv() gives the raw
  // vector; set_mv checks the valve number and that the value is finite.
  OneBased<double, kValveCount>& mv();
  const OneBased<double, kValveCount>& mv() const;
  void set_mv(int k, double percent);
  double mv(int k) const;
  double valve_position(int k) const;  // percent, state 38 + k; k in 1..12

  // Disturbance flags 1..20 (names.h). A flag set now acts from the next step.
  void set_disturbance(int k, bool on);
  bool disturbance(int k) const;

  // The generator's seed: a whole number in 1..4294967295 kept in packed
  // element 849. Every random walk and every noise draw come from it; the
  // base case starts from 1431655765. Set it after start() and before the
  // first step to get another, equally reproducible run.
  void set_seed(double seed);
  double seed() const;

  // Experimental options (plant_options.h): intensities, noise scales,
  // random streams. Checked (std::invalid_argument naming the field); they
  // act from the next step, outlive start(), and travel with copies and
  // snapshots. The noise generator restarts from options.noise_seed at
  // start() and whenever set_options changes the seed or the stream mode.
  void set_options(const PlantOptions& options);
  const PlantOptions& options() const;
  // The noise generator's state (split streams): a whole number < 2^32.
  double noise_state() const;

  const TripStatus& trip() const;           // as of the last evaluation
  // The quantity operating limit k (1..8, names.h) reads, as of the last
  // evaluation, in the limit's unit: what is compared with its threshold.
  double limit_value(int k) const;
  const EvaluationReport& report() const;   // clean measurements and walk values of it

  // The packed persistent state (869 doubles): what a host carries between
  // calls. set_packed takes exactly 869 values; the time stays as it is.
  // A step leaves packed as it was and packed() brings it up to date (the
  // plant steps its data store, and packs it only for a reader): so the
  // reference reads the plant as of the last packed() call, unless
  // follow_packed() made every step remake it, for a host that views it in
  // place. Reading packed of a plant another thread steps is a race.
  const OneBased<double, kPackedCount>& packed() const;
  void follow_packed();
  void set_packed(const double* values, std::size_t count);
  void set_time(double hours);  // finite

  int state_count() const { return state_count_; }

  // Everything the plant carries between steps, and back. restore checks
  // that every number is finite, the time within kMaxSnapshotHours and the
  // trip status well formed, and that one step from the snapshot (taken on
  // a copy) leaves every number finite; it throws std::invalid_argument
  // naming the first bad field or the failed step; on a throw the plant is
  // unchanged.
  PlantSnapshot snapshot() const;
  void restore(const PlantSnapshot& s);

 private:
  friend struct detail::PlantAccess;
  void put(const PlantSnapshot& s);      // restore without the checks
  plant::EntryPoint& io();              // the store; throws when moved from
  const plant::EntryPoint& io() const;
  [[noreturn]] static void throw_moved_from();
  int state_count_;                       // states integrated, 0..50
  std::unique_ptr<plant::EntryPoint> io_; // null only in a moved-from Plant
};

}  // namespace plantsim
