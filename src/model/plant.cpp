/*
 * Starts a plant or advances it by explicit Euler steps, carrying the model's persistent state
 * between calls in a packed array. Stepping unpacks that array into the store, alternates
 * evaluation and integration, then packs the store again.
 */
#include "model/plant.h"

#include "model/evaluation.h"

namespace plant {
namespace {

// The first evaluation since the start that crosses a limit is the trip.
void note_trip(EntryPoint& e, double time) {
  if (e.last.shutdown_flag != 0 && !e.trip.tripped) {
    e.trip.tripped = true;
    e.trip.first_time = time;
    e.trip.first_limits = e.last.report.limits;
  }
}

}  // namespace

void start_plant(EntryPoint& e, double state_count) {
  const int32_t n = to_int32(state_count);
  model_initialize(e.store, n, e.time, e.state, e.deriv, e.last);
  pack_data_store(e.store, e.packed);
  // Cleared before note_trip, which would otherwise keep the trip latched by an earlier run.
  e.trip = plantsim::TripStatus{};
  note_trip(e, e.time);
  e.trip.limits = e.last.report.limits;
}

void step_plant(EntryPoint& e, double state_count, double step_count) {
  step_plant(e, state_count, step_count, e.packed.data(), e.packed.data());
}

void step_plant(EntryPoint& e, double state_count, double step_count, const double* packed_in,
                double* packed_out) {
  unpack_data_store(e.store, packed_in);
  const int32_t steps = to_int32(step_count);
  if (steps >= 1) {
    const int32_t n = to_int32(state_count);
    const int last = n < kStates ? n : kStates;  // never past the state vector
    double time = e.time;
    for (int32_t k = 0; k < steps; ++k) {
      model_derivatives(e.store, n, time, e.state, e.deriv, e.last);
      note_trip(e, time);
      for (int i = 1; i <= last; ++i) e.state[i] = e.state[i] + e.deriv[i] * kStep;
      time = time + kStep;
    }
    // With three steps the evaluations fall at t, t+1 s and t+2 s but the state ends at t+3 s, so
    // these limits precede the last update.
    e.trip.limits = e.last.report.limits;
  }
  // Reached even when no step runs, so packed_out is still filled.
  pack_data_store(e.store, packed_out);
}

}  // namespace plant
