// One evaluation of the plant model: the working values that pass between
// its stages, and the stages themselves in the order model_derivatives runs
// them. Each stage reads what the earlier stages wrote into the store.
#pragma once

#include <cstdint>

#include "model/data_store.h"

namespace plant {

// Values local to one evaluation; each is set before it is read.
struct Evaluation {
  int32_t n = 0;            // copy of state_count, read by the freeze
  double time = 0;          // h, evaluation time
  double w7 = 0;            // value of random walk 7 (reaction 1 rate factor)
  double w8 = 0;            // value of random walk 8 (reaction 2 rate factor)
  ValveVector valve_pos{};  // percent, from states 39-50
  double heating_flow = 0;  // stripper heating medium flow, from valve 9
  int32_t shutdown_flag = 0;  // 1 when an operating limit is crossed
};

// disturbances/flags.cpp
void normalise_flags(DataStore& store);
// disturbances/walks.cpp
void update_walks(DataStore& store, double time);
void reset_walks_at_time_zero(DataStore& store, double time);
// disturbances/flags.cpp
void compute_disturbed_inputs(DataStore& store, Evaluation& ev);
// physics/vessels.cpp
void compute_vessel_states(DataStore& store, const StateVector& state, Evaluation& ev);
// physics/kinetics.cpp
void compute_kinetics(DataStore& store, const Evaluation& ev);
// physics/stream_properties.cpp
void compute_stream_properties(DataStore& store);
// physics/flows.cpp
void compute_flows(DataStore& store, Evaluation& ev);
// physics/heat_transfer.cpp
void compute_heat_transfer(DataStore& store, const Evaluation& ev);
// disturbances/measurements.cpp
void compute_measurements(DataStore& store);
// disturbances/shutdown.cpp
int32_t test_shutdown_limits(const DataStore& store);
// disturbances/measurements.cpp
void add_measurement_noise(DataStore& store, const Evaluation& ev);
// disturbances/analyzers.cpp
void run_analyzers(DataStore& store, double time);
// physics/balances.cpp
void compute_balances(const DataStore& store, StateVector& deriv);
// physics/valves.cpp
void update_valves(DataStore& store, const Evaluation& ev, StateVector& deriv);

// model/derivatives.cpp: the whole evaluation. Writes all 50 entries of
// deriv; with a crossed limit the first state_count of them are zero (at
// most 50 are touched, whatever state_count says).
void model_derivatives(DataStore& store, int32_t state_count, double time,
                       const StateVector& state, StateVector& deriv);

// model/initialize.cpp: every parameter table, the base-case state, time 0,
// and one evaluation at time 0. Does not clear the store first.
void model_initialize(DataStore& store, int32_t state_count, double& time,
                      StateVector& state, StateVector& deriv);

}  // namespace plant
