#include "model/evaluation.h"

namespace plant {

void model_derivatives(DataStore& store, int32_t state_count, double time,
                       const StateVector& state, StateVector& deriv) {
  Evaluation ev;
  ev.n = state_count;                      // 1  entry
  ev.time = time;
  normalise_flags(store);                  // 2  flags and walk enables
  update_walks(store, time);               // 3  new walk segments
  reset_walks_at_time_zero(store, time);   // 4  walk reset at time 0
  compute_disturbed_inputs(store, ev);     // 5  feed, coolant, rate factors
  compute_vessel_states(store, state, ev); // 6  holdups, temperatures, pressures
  compute_kinetics(store, ev);             // 7  reaction rates and heat
  compute_stream_properties(store);        // 8  streams leaving the vessels
  compute_flows(store, ev);                // 9  flows, compressor, stripper split
  compute_heat_transfer(store, ev);        //    heat duties
  compute_measurements(store);             // 10 meas[1..22] without noise
  ev.shutdown_flag = test_shutdown_limits(store);  // 11
  add_measurement_noise(store, ev);        // 12 noise at positive time
  run_analyzers(store, time);              // 13 sampled analyzers
  compute_balances(store, deriv);          // 14 deriv[1..38]
  update_valves(store, ev, deriv);         // 15 stiction and deriv[39..50]

  // 16 Shutdown freeze: the integrated states stop where the limit was
  // crossed. Never past the end of deriv.
  if (ev.shutdown_flag == 1 && ev.n >= 1) {
    const int last = ev.n < kStates ? ev.n : kStates;
    for (int i = 1; i <= last; ++i) deriv[i] = 0.0;
  }
}

}  // namespace plant
