/*
 * Runs one model evaluation by filling in the working values and passing them through the stage
 * list, which ends with the shutdown freeze.
 */
#include "model/evaluation.h"

namespace plant {

void model_derivatives(DataStore& store, int32_t state_count, double time,
                       const StateVector& state, StateVector& deriv, Evaluation& ev) {
  // Set before the stages run, because they read both.
  ev.n = state_count;
  ev.time = time;
  run_stages(EvaluationStages{}, store, state, ev, deriv);
}

void model_derivatives(DataStore& store, int32_t state_count, double time,
                       const StateVector& state, StateVector& deriv) {
  Evaluation ev;
  model_derivatives(store, state_count, time, state, deriv, ev);
}

void freeze_at_shutdown(const Evaluation& ev, StateVector& deriv) {
  if (ev.shutdown_flag == 1 && ev.n >= 1) {
    // A count of 60 clears 50 entries.
    const int last = ev.n < kStates ? ev.n : kStates;  // never past the end of deriv
    for (int i = 1; i <= last; ++i) deriv[i] = 0.0;
  }
}

}  // namespace plant
