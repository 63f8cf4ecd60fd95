// The library's entry points: what the two host plug-ins do, minus the host
// arrays. Each plug-in owns one EntryPoint; a C++ program may own as many as
// it likes (one per plant, on any thread: nothing here is shared).
#pragma once

#include "model/data_store.h"

namespace plant {

// The working values of one entry point and its data store. Aligned to
// whole 128-byte line pairs, so that plants kept side by side share no cache
// line. The packed buffer comes first: placed right after the store, its
// copies to and from process_block ran at a multiple of 4 KiB and stalled on
// false address aliasing.
struct alignas(128) EntryPoint {
  PackedState packed{};  // packed persistent state, in and out
  DataStore store{};     // the model's data store; meas and mv travel in it
  double time = 0;       // h; start time of the first step (not advanced by step)
  StateVector state{};   // the integrated state
  StateVector deriv{};   // derivatives of the last evaluation, kept between calls
};

// What the start plug-in does: base case, one evaluation at time 0, pack.
// Sets time, state, deriv, store.meas, store.mv and packed. The store is not
// cleared first: solves start from whatever temperatures it holds.
// state_count is truncated toward zero; it must not exceed 50.
void start_plant(EntryPoint& e, double state_count);

// What the step plug-in does: unpack packed into the store, run
// trunc(step_count) Euler steps of one second from time, integrating the
// first trunc(state_count) states, then pack. The caller has put the inputs
// into time, state, store.meas, store.mv and packed.
void step_plant(EntryPoint& e, double state_count, double step_count);

// The same with the packed state read from packed_in and written to
// packed_out (869 doubles each, element k at [k - 1]; they may be the same
// array) instead of e.packed: a host gateway passes its own arrays and saves
// two copies.
void step_plant(EntryPoint& e, double state_count, double step_count, const double* packed_in,
                double* packed_out);

// A plant run from C++: start it, step it, read it. Keeps its own time the
// way a host does (advanced by one step per Euler step).
class Plant {
 public:
  explicit Plant(int state_count = kStates) : state_count_(state_count) {}

  void start() { start_plant(io_, state_count_); }
  void step(int steps = 1) {
    step_plant(io_, state_count_, steps);
    for (int k = 0; k < steps; ++k) io_.time = io_.time + kStep;
  }

  double time() const { return io_.time; }
  const StateVector& state() const { return io_.state; }
  const StateVector& deriv() const { return io_.deriv; }
  const MeasVector& meas() const { return io_.store.meas; }
  ValveVector& mv() { return io_.store.mv; }
  // The disturbance flag k (1..20), as a host sets it in the packed state.
  void set_disturbance(int k, bool on) { io_.packed[packed::dist_flags.first + k - 1] = on; }
  PackedState& packed() { return io_.packed; }
  EntryPoint& io() { return io_; }

 private:
  int state_count_;
  EntryPoint io_{};
};

}  // namespace plant
