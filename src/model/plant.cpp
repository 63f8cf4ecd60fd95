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

// After the evaluation at `time`: the trip, and the Euler update of the
// first n states.
void integrate(EntryPoint& e, int32_t n, double time) {
  note_trip(e, time);
  const int last = n < kStates ? n : kStates;  // never past the state vector
  for (int i = 1; i <= last; ++i) e.state[i] = e.state[i] + e.deriv[i] * kStep;
}

// trunc(steps) Euler steps of one second on the store from e.time.
void run_steps(EntryPoint& e, double state_count, int32_t steps) {
  const int32_t n = to_int32(state_count);
  double time = e.time;
  for (int32_t k = 0; k < steps; ++k) {
    model_derivatives(e.store, n, time, e.state, e.deriv, e.last);
    integrate(e, n, time);
    time = time + kStep;
  }
  e.trip.limits = e.last.report.limits;
}

}  // namespace

void start_plant(EntryPoint& e, double state_count) {
  const int32_t n = to_int32(state_count);
  model_initialize(e.store, n, e.time, e.state, e.deriv, e.last);
  pack_data_store(e.store, e.packed);
  e.packed_behind = e.packed_ahead = false;
  e.trip = plantsim::TripStatus{};
  note_trip(e, e.time);
  e.trip.limits = e.last.report.limits;
}

void step_store(EntryPoint& e, double state_count, double step_count) {
  const int32_t steps = to_int32(step_count);
  if (steps < 1) return;
  if (e.packed_ahead) unpack_data_store(e.store, e.packed);
  e.packed_ahead = false;
  run_steps(e, state_count, steps);
  e.packed_behind = true;
  if (e.packed_followed) current_packed(e);
}

void finish_step(EntryPoint& e, int32_t state_count, double time) {
  integrate(e, state_count, time);
  e.trip.limits = e.last.report.limits;
  e.packed_behind = true;
  if (e.packed_followed) current_packed(e);
}

const PackedState& current_packed(const EntryPoint& e) {
  if (e.packed_behind) pack_data_store(e.store, e.packed);
  e.packed_behind = false;
  return e.packed;
}

PackedState& packed_to_write(EntryPoint& e) {
  current_packed(e);
  e.packed_ahead = true;
  return e.packed;
}

void step_plant(EntryPoint& e, double state_count, double step_count) {
  step_plant(e, state_count, step_count, current_packed(e).data(), e.packed.data());
}

void step_plant(EntryPoint& e, double state_count, double step_count, const double* packed_in,
                double* packed_out) {
  unpack_data_store(e.store, packed_in);
  const int32_t steps = to_int32(step_count);
  if (steps >= 1) run_steps(e, state_count, steps);
  pack_data_store(e.store, packed_out);
  // e.packed is current only when it was the array written.
  e.packed_behind = packed_out != e.packed.data();
  e.packed_ahead = false;
}

}  // namespace plant
