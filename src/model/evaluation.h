// One evaluation of the plant model: the working values that pass between
// its stages, the stages themselves, and the one list of their order. Each
// stage reads what the earlier stages wrote into the store.
#pragma once

#include <cstdint>

#include "model/data_store.h"
#include "plantsim/report.h"

namespace plant {

// Values local to one evaluation; each is set before it is read.
struct Evaluation {
  int32_t n = 0;            // copy of state_count, read by the freeze
  double time = 0;          // h, evaluation time
  ValveVector valve_pos{};  // percent, from states 39-50
  double heating_flow = 0;  // stripper heating medium flow, from valve 9
  int32_t shutdown_flag = 0;  // 1 when an operating limit is crossed
  // Walk values (read once, after the walks are updated), limits crossed and
  // the noise-free measurements: what the evaluation reports to its caller.
  plantsim::EvaluationReport report{};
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
// The same in three parts, for plants stepped together (model/batch.cpp):
// the parts before the temperature solves, the four solves as a list for
// mixture_temperatures, and the parts after them.
constexpr int kVesselSolves = 4;
struct TemperatureSolve;
void vessel_holdups_and_energies(DataStore& store, const StateVector& state, Evaluation& ev);
void vessel_temperature_solves(DataStore& store, TemperatureSolve* solves);  // writes 4
void vessel_volumes_and_pressures(DataStore& store);
// physics/kinetics.cpp
void compute_kinetics(DataStore& store, const Evaluation& ev);
// physics/stream_properties.cpp
void compute_stream_properties(DataStore& store);
// physics/flows.cpp
void compute_flows(DataStore& store, Evaluation& ev);
// physics/heat_transfer.cpp
void compute_heat_transfer(DataStore& store, const Evaluation& ev);
// instruments/measurements.cpp
void compute_measurements(DataStore& store, Evaluation& ev);
// instruments/shutdown.cpp: bit k-1 set for each crossed limit k; the
// quantity limit k (1..8) reads, in its unit (kPa g, m3, degC).
uint32_t test_shutdown_limits(const DataStore& store);
double limit_quantity(const DataStore& store, int k);
// instruments/measurements.cpp
void add_measurement_noise(DataStore& store, const Evaluation& ev);
// instruments/analyzers.cpp
void run_analyzers(DataStore& store, double time);
// physics/balances.cpp
void compute_balances(const DataStore& store, StateVector& deriv);
// physics/valves.cpp
void update_valves(DataStore& store, const Evaluation& ev, StateVector& deriv);

// model/derivatives.cpp: the shutdown freeze, last of all. With a crossed
// limit the integrated states stop where they are: deriv[1..n] become zero
// (never past the end of deriv, whatever n says).
void freeze_at_shutdown(const Evaluation& ev, StateVector& deriv);

// The stages of one evaluation, in the order they run. This list drives
// model_derivatives and the tests' stage-by-stage runner alike.
enum class Stage {
  Flags,             // flags normalised, walk enables
  Walks,             // new walk segments
  TimeZeroReset,     // walk reset at time 0
  DisturbedInputs,   // walk values; feed, coolant, rate factors
  Vessels,           // holdups, temperatures, pressures
  Kinetics,          // reaction rates and heat
  StreamProperties,  // streams leaving the vessels
  Flows,             // flows, compressor, stripper split
  HeatTransfer,      // heat duties
  Measurements,      // meas[1..22] without noise
  ShutdownTest,      // the eight limits
  Noise,             // noise at positive time
  Analyzers,         // sampled analyzers
  Balances,          // deriv[1..38]
  Valves,            // stiction and deriv[39..50]
  Freeze,            // zero deriv under shutdown
};
template <Stage... S>
struct StageList {
  static constexpr Stage order[] = {S...};
};
using EvaluationStages =
    StageList<Stage::Flags, Stage::Walks, Stage::TimeZeroReset, Stage::DisturbedInputs,
              Stage::Vessels, Stage::Kinetics, Stage::StreamProperties, Stage::Flows,
              Stage::HeatTransfer, Stage::Measurements, Stage::ShutdownTest, Stage::Noise,
              Stage::Analyzers, Stage::Balances, Stage::Valves, Stage::Freeze>;
inline constexpr const auto& kStageOrder = EvaluationStages::order;

// Runs one stage on the store and the evaluation's working values.
inline void run_stage(Stage s, DataStore& store, const StateVector& state, Evaluation& ev,
                      StateVector& deriv) {
  switch (s) {
    case Stage::Flags: normalise_flags(store); break;
    case Stage::Walks: update_walks(store, ev.time); break;
    case Stage::TimeZeroReset: reset_walks_at_time_zero(store, ev.time); break;
    case Stage::DisturbedInputs: compute_disturbed_inputs(store, ev); break;
    case Stage::Vessels: compute_vessel_states(store, state, ev); break;
    case Stage::Kinetics: compute_kinetics(store, ev); break;
    case Stage::StreamProperties: compute_stream_properties(store); break;
    case Stage::Flows: compute_flows(store, ev); break;
    case Stage::HeatTransfer: compute_heat_transfer(store, ev); break;
    case Stage::Measurements: compute_measurements(store, ev); break;
    case Stage::ShutdownTest:
      ev.report.limits = test_shutdown_limits(store);
      ev.shutdown_flag = ev.report.limits != 0 ? 1 : 0;
      break;
    case Stage::Noise: add_measurement_noise(store, ev); break;
    case Stage::Analyzers: run_analyzers(store, ev.time); break;
    case Stage::Balances: compute_balances(store, deriv); break;
    case Stage::Valves: update_valves(store, ev, deriv); break;
    case Stage::Freeze: freeze_at_shutdown(ev, deriv); break;
  }
}

// Every stage of a list, in its order; each call names its stage at compile
// time, so the evaluation is a plain sequence of calls.
template <Stage... S>
inline void run_stages(StageList<S...>, DataStore& store, const StateVector& state,
                       Evaluation& ev, StateVector& deriv) {
  (run_stage(S, store, state, ev, deriv), ...);
}

// model/derivatives.cpp: the whole evaluation, every stage of kStageOrder.
// Writes all 50 entries of deriv; with a crossed limit the first
// state_count of them are zero.
void model_derivatives(DataStore& store, int32_t state_count, double time,
                       const StateVector& state, StateVector& deriv);
// The same, leaving the evaluation's working values (its report above all)
// in ev for the caller.
void model_derivatives(DataStore& store, int32_t state_count, double time,
                       const StateVector& state, StateVector& deriv, Evaluation& ev);

// model/initialize.cpp: every parameter table, the base-case state, time 0,
// and one evaluation at time 0. Does not clear the store first.
void model_initialize(DataStore& store, int32_t state_count, double& time,
                      StateVector& state, StateVector& deriv);
void model_initialize(DataStore& store, int32_t state_count, double& time,
                      StateVector& state, StateVector& deriv, Evaluation& ev);

}  // namespace plant
