// The public Plant: the library's entry point with the checks a caller at
// the boundary needs, a clean restart, and the host's own time keeping.
#include "plantsim/plant.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "api/range_check.h"
#include "model/evaluation.h"
#include "model/plant.h"
#include "plantsim/number_text.h"

namespace plantsim {
namespace {

// The public header states the packed layout without the model's headers.
static_assert(kPackedCount == plant::kPacked && kSeedElement == plant::packed::random_seed.first,
              "plant.h and the packed layout agree");

// The trip status as the plant keeps it: a trip names the limits it first
// crossed; before a trip every field is 0.
void check_trip_fields(const TripStatus& t) {
  if (t.tripped && t.first_limits == 0)
    throw std::invalid_argument("snapshot: tripped, but no first limit is set: a trip names the limits it crossed");
  if (!t.tripped && (t.first_limits != 0 || t.first_time != 0 || t.limits != 0))
    throw std::invalid_argument("snapshot: not tripped, but a limit or a trip time is set: "
                                "both are 0 until the plant trips");
}

}  // namespace

int TripStatus::first_limit() const {
  // Bit k - 1 stands for limit k, and the scan runs upwards, so the lowest number wins when
  // several limits were crossed at once: a mask of binary 1010 holds limits 2 and 4 and gives 2.
  // An empty mask gives 0.
  for (int k = 1; k <= kLimitCount; ++k)
    if ((first_limits >> (k - 1)) & 1u) return k;
  return 0;
}

Plant::Plant(int state_count) : state_count_(state_count) {
  if (state_count < 0 || state_count > kStateCount)
    throw std::invalid_argument("state count " + std::to_string(state_count) +
                                " is not allowed: a plant integrates 0 to 50 states");
  io_ = std::make_unique<plant::EntryPoint>();
  plant::start_plant(*io_, state_count_);
}

Plant::Plant(const Plant& other)
    : state_count_(other.state_count_), io_(std::make_unique<plant::EntryPoint>(other.io())) {}

Plant& Plant::operator=(const Plant& other) {
  if (this != &other) {
    // Taken before anything is changed: io() throws for a moved-from source, and this plant then
    // keeps its old contents.
    const plant::EntryPoint& from = other.io();
    // Copying into the existing object keeps its address, so references handed out earlier by
    // mv(), state() and the like still point into this plant.
    if (io_)
      *io_ = from;
    else  // a moved-from plant takes a store again
      io_ = std::make_unique<plant::EntryPoint>(from);
    state_count_ = other.state_count_;
  }
  return *this;
}

// A move takes io_ and leaves it null in the source, while state_count_ is merely copied. That is
// why start() can revive a moved-from plant with the same number of integrated states.
Plant::Plant(Plant&&) noexcept = default;
Plant& Plant::operator=(Plant&&) noexcept = default;
Plant::~Plant() = default;

void Plant::start() {
  // A cleared store: the temperature solves start from the same guesses as
  // in a new plant, so a restart is bit for bit a new plant. A moved-from
  // plant gets a new store. The options are the plant's, not the run's:
  // they stay.
  const PlantOptions options = io_ ? io_->store.options : PlantOptions{};
  if (io_)
    *io_ = plant::EntryPoint{};
  else
    io_ = std::make_unique<plant::EntryPoint>();
  // Replacing the entry point above also wiped the options, so the saved ones go back before
  // start_plant runs on the store.
  io_->store.options = options;
  plant::start_plant(*io_, state_count_);
}

plant::EntryPoint& Plant::io() {
  // Accessors reach the entry point through io(), which turns use of a moved-from plant into a
  // logic_error instead of a null dereference.
  if (!io_) throw_moved_from();
  return *io_;
}

const plant::EntryPoint& Plant::io() const {
  if (!io_) throw_moved_from();
  return *io_;
}

void Plant::throw_moved_from() {
  throw std::logic_error(
      "this Plant was moved from and holds no plant: assign a Plant to it or call start()");
}

void Plant::step(long steps) {
  if (steps < 0)
    throw std::invalid_argument("step count " + std::to_string(steps) +
                                " is negative: a plant steps 0 or more times");
  plant::EntryPoint& e = io();
  constexpr long kChunk = 1L << 30;  // whole calls within the entry point's 32-bit count
  while (steps > 0) {
    // Splits long requests so that each count stays below 2^31: a request for 2^30 + 5 steps
    // becomes one call with 2^30 and one with 5. A count of 0 skips the loop and leaves the plant
    // as it is.
    const long n = steps < kChunk ? steps : kChunk;
    plant::step_store(e, state_count_, double(n));
    // The clock adds one step at a time instead of n * kStepHours, because rounding would differ.
    // This way ten calls of step(1) and one step(10) add up to the same time, bit for bit.
    for (long k = 0; k < n; ++k) e.time = e.time + kStepHours;
    steps -= n;
  }
}

double Plant::time() const { return io().time; }
const OneBased<double, kStateCount>& Plant::state() const { return io().state; }
const OneBased<double, kStateCount>& Plant::deriv() const { return io().deriv; }
const OneBased<double, kMeasCount>& Plant::meas() const { return io().store.meas; }

double Plant::limit_value(int k) const {
  check_number("limit", k, kLimitCount);
  return plant::limit_quantity(io().store, k);
}

double Plant::meas(int k) const {
  check_number("measurement", k, kMeasCount);
  return io().store.meas[k];
}

OneBased<double, kValveCount>& Plant::mv() { return io().store.mv; }
const OneBased<double, kValveCount>& Plant::mv() const { return io().store.mv; }

void Plant::set_mv(int k, double percent) {
  check_number("valve", k, kValveCount);
  // Only NaN and infinities are refused here. A finite command outside 0 to 100 is stored as
  // given.
  if (!std::isfinite(percent))
    throw std::invalid_argument("valve " + std::to_string(k) + " command " + message_number(percent) +
                                " is not a finite number of percent");
  io().store.mv[k] = percent;
}

double Plant::mv(int k) const {
  check_number("valve", k, kValveCount);
  return io().store.mv[k];
}

double Plant::valve_position(int k) const {
  check_number("valve", k, kValveCount);
  // Valve positions are integrated states that follow the first 38, so valve 1 reads state 39 and
  // valve 5 reads state 43. This is the position reached, while mv(k) is the command.
  return io().state[38 + k];
}

void Plant::set_disturbance(int k, bool on) {
  check_number("disturbance flag", k, kFlagCount);
  // Flag numbers start at 1 and first is the element of flag 1, hence the - 1. The write goes to
  // the packed array, obtained through packed_to_write, and not to the store's dist_flags.
  plant::packed_to_write(io())[plant::packed::dist_flags.first + k - 1] = on ? 1.0 : 0.0;
}

bool Plant::disturbance(int k) const {
  check_number("disturbance flag", k, kFlagCount);
  const plant::EntryPoint& e = io();
  // With packed_behind set, the store has the current flags and the packed array is stale.
  // Otherwise the packed array is read, since that is where set_disturbance writes.
  if (e.packed_behind) return e.store.dist_flags[k] > 0;  // what packing it would give
  return plant::to_int32(e.packed[plant::packed::dist_flags.first + k - 1]) > 0;
}

void Plant::set_seed(double seed) {
  check_seed(seed, "seed");
  plant::packed_to_write(io())[kSeedElement] = seed;
}

double Plant::seed() const {
  const plant::EntryPoint& e = io();
  // The same choice of source as in disturbance(): the store while the packed array is behind,
  // else the packed element that set_seed writes.
  return e.packed_behind ? e.store.random_seed : e.packed[kSeedElement];
}

void Plant::set_options(const PlantOptions& options) {
  check_plant_options(options);
  plant::EntryPoint& e = io();
  // Has to be worked out before the new options overwrite the old ones. The noise sequence
  // restarts only when its seed or the streams option changes; any other change lets it run on
  // from its present state.
  const bool restart_noise =
      options.noise_seed != e.store.options.noise_seed || options.streams != e.store.options.streams;
  e.store.options = options;
  if (restart_noise) e.store.noise_seed = double(options.noise_seed);
}

const PlantOptions& Plant::options() const { return io().store.options; }
double Plant::noise_state() const { return io().store.noise_seed; }

const TripStatus& Plant::trip() const { return io().trip; }
const EvaluationReport& Plant::report() const { return io().last.report; }
const OneBased<double, kPackedCount>& Plant::packed() const { return plant::current_packed(io()); }

void Plant::follow_packed() { io().packed_followed = true; }

void Plant::set_packed(const double* values, std::size_t count) {
  // Both checks come before packed_to_write, so a refused call changes nothing.
  if (count != std::size_t(kPackedCount))
    throw std::invalid_argument("packed state of " + std::to_string(count) +
                                " values: a packed state has exactly 869");
  if (values == nullptr) throw std::invalid_argument("packed state: no values given");
  OneBased<double, kPackedCount>& packed = plant::packed_to_write(io());
  // The caller's array counts from 0 and the packed one from 1, so values[0] lands in packed[1].
  for (int k = 1; k <= kPackedCount; ++k) packed[k] = values[k - 1];
}

PlantSnapshot Plant::snapshot() const {
  const plant::EntryPoint& e = io();
  PlantSnapshot s;
  s.time_h = e.time;
  s.state = e.state;
  s.meas = e.store.meas;
  s.mv = e.store.mv;
  // Goes through current_packed because e.packed itself may lag behind the store. The state count
  // is not part of the snapshot; a restoring plant keeps its own.
  s.packed = plant::current_packed(e);
  s.trip = e.trip;
  s.options = e.store.options;
  s.noise_state = e.store.noise_seed;
  return s;
}

namespace {

template <class Array>
void check_finite(const Array& a, const char* what) {
  for (int k = 1; k <= Array::size; ++k)
    if (!std::isfinite(a[k]))
      throw std::invalid_argument(std::string("snapshot: ") + what + " " + std::to_string(k) + " is " +
                                  message_number(a[k]) + ", not a finite number");
}

}  // namespace

void Plant::restore(const PlantSnapshot& s) {
  if (!std::isfinite(s.time_h))
    throw std::invalid_argument("snapshot: time " + message_number(s.time_h) + " is not a finite number of hours");
  check_finite(s.state, "state");
  check_finite(s.meas, "measurement");
  check_finite(s.mv, "valve command");
  check_finite(s.packed, "packed element");
  // One bit for each limit: with 3 limits the mask would be binary 111, and any higher bit is
  // refused, as first_limit() would never find it.
  constexpr std::uint32_t kAllLimits = (1u << kLimitCount) - 1;
  if ((s.trip.limits & ~kAllLimits) || (s.trip.first_limits & ~kAllLimits))
    throw std::invalid_argument("snapshot: trip limits name no limit 1 to " + std::to_string(kLimitCount));
  if (!std::isfinite(s.trip.first_time))
    throw std::invalid_argument("snapshot: trip time " + message_number(s.trip.first_time) +
                                " is not a finite number of hours");
  check_trip_fields(s.trip);
  try {
    check_plant_options(s.options);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(std::string("snapshot: options: ") + e.what());
  }
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  // The floor test then turns away fractions such as 1.5.
  if (!(s.noise_state >= 0.0 && s.noise_state < 4294967296.0) ||
      s.noise_state != std::floor(s.noise_state))
    throw std::invalid_argument("snapshot: noise state " + message_number(s.noise_state) +
                                " is not a whole number from 0 to 4294967295");
  if (!(std::fabs(s.time_h) <= kMaxSnapshotHours))
    throw std::invalid_argument("snapshot: time " + number_text(s.time_h) + " h lies beyond +-" +
                                number_text(kMaxSnapshotHours) + " h, where a step no longer advances the clock exactly");
  // What a plant can continue from is what it can take one step from: a
  // copy takes that step, and the snapshot is refused when the step leaves
  // a number that is not finite. This plant changes only after that.
  Plant trial(*this);
  // The trial is a copy of this plant, so it steps with the same state count and with whatever the
  // snapshot does not carry.
  trial.put(s);
  trial.step(1);
  const auto all_finite = [](const auto& a) {
    for (int k = 1; k <= std::decay_t<decltype(a)>::size; ++k)
      if (!std::isfinite(a[k])) return false;
    return true;
  };
  if (!all_finite(trial.state()) || !all_finite(trial.meas()) || !all_finite(trial.packed()))
    throw std::invalid_argument("snapshot: the plant cannot continue from it (one step from it gives "
                                "values that are not finite)");
  // Reached only when every check and the trial step have passed, so a restore refused by them
  // leaves this plant untouched.
  put(s);
}

void Plant::put(const PlantSnapshot& s) {
  // Does no checking of its own; restore does that first. Fields are written into the existing
  // entry point, and the last evaluation report is not among them.
  plant::EntryPoint& e = io();
  e.time = s.time_h;
  e.state = s.state;
  e.store.meas = s.meas;
  e.store.mv = s.mv;
  plant::packed_to_write(e) = s.packed;
  e.trip = s.trip;
  e.store.options = s.options;
  // Set directly, not through set_options, which could reset the noise to its seed and lose the
  // place in the sequence that the snapshot recorded.
  e.store.noise_seed = s.noise_state;
}

void Plant::set_time(double hours) {
  if (!std::isfinite(hours))
    throw std::invalid_argument("time " + message_number(hours) + " is not a finite number of hours");
  // Moves only the clock; states, measurements and a recorded trip time keep their values.
  io().time = hours;
}

}  // namespace plantsim
