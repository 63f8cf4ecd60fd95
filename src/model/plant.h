// The library's entry points: what the two host plug-ins do, minus the host
// arrays. Each plug-in owns one EntryPoint; a C++ program may own as many as
// it likes (one per plant, on any thread: nothing here is shared).
#pragma once

#include "model/data_store.h"
#include "model/evaluation.h"
#include "plantsim/report.h"

namespace plant {

// The working values of one entry point and its data store. Aligned to
// whole 128-byte line pairs, so that plants kept side by side share no cache
// line. The packed buffer comes first: placed right after the store, its
// copies to and from process_block ran at a multiple of 4 KiB and stalled on
// false address aliasing.
struct alignas(128) EntryPoint {
  // Packed persistent state, in and out. A Plant steps the store alone and
  // makes packed from it only when someone reads it (packed_behind), so it
  // is mutable: a const reader brings it up to date.
  mutable PackedState packed{};
  DataStore store{};     // the model's data store; meas and mv travel in it
  double time = 0;       // h; start time of the first step (not advanced by step)
  StateVector state{};   // the integrated state
  StateVector deriv{};   // derivatives of the last evaluation, kept between calls
  Evaluation last{};     // working values and report of the last evaluation
  plantsim::TripStatus trip{};  // limits crossed since the last start; not packed
  // Which of packed and the store holds the plant's persistent state. Both
  // false: they agree (packing the store gives packed, and unpacking packed
  // gives the store, bit for bit).
  mutable bool packed_behind = false;  // the store stepped since packed was made from it
  bool packed_ahead = false;           // packed was written since the store read it
  bool packed_followed = false;        // packed is viewed in place: every step remakes it
};

// What the start plug-in does: base case, one evaluation at time 0, pack.
// Sets time, state, deriv, store.meas, store.mv, packed, last and trip. The store is not
// cleared first: solves start from whatever temperatures it holds.
// state_count is truncated toward zero; it must not exceed 50.
void start_plant(EntryPoint& e, double state_count);

// A Plant's step: trunc(step_count) Euler steps on the store, as
// step_plant, without its unpack and pack: the store is read from packed
// only when packed was written (packed_ahead), and packed is made from the
// store only when read (current_packed) or when it is followed.
void step_store(EntryPoint& e, double state_count, double step_count);

// The end of one step_store step of e whose evaluation at `time` (with
// state_count) is in e.last and e.deriv: the trip, the Euler update, and
// packed left behind the store. For stepping plants stage by stage
// (model/batch.h).
void finish_step(EntryPoint& e, int32_t state_count, double time);

// packed as of now: made from the store first when the store has stepped
// since. Not safe against another thread that steps or reads e meanwhile.
const PackedState& current_packed(const EntryPoint& e);
// packed, up to date, for a writer: the next step reads it into the store.
PackedState& packed_to_write(EntryPoint& e);

// What the step plug-in does: unpack packed into the store, run
// trunc(step_count) Euler steps of one second from time, integrating the
// first trunc(state_count) states, then pack. The caller has put the inputs
// into time, state, store.meas, store.mv and packed. Updates last, and trip
// with the first evaluation that crosses a limit.
void step_plant(EntryPoint& e, double state_count, double step_count);

// The same with the packed state read from packed_in and written to
// packed_out (869 doubles each, element k at [k - 1]; they may be the same
// array) instead of e.packed: a host gateway passes its own arrays and saves
// two copies.
void step_plant(EntryPoint& e, double state_count, double step_count, const double* packed_in,
                double* packed_out);

}  // namespace plant
