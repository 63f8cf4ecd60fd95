// plantstep: the host plug-in that advances the plant by Euler steps.
//
//   [state, deriv, meas, mv, packed_state] =
//       plantstep(state_count, time, state, meas, mv, step_count, packed_state)
//
// A thin adapter over plant::step_plant: the seven inputs are copied into
// this plug-in's entry point, the library unpacks packed_state, runs the
// steps and packs it again, and the requested outputs are copied back into
// new host arrays. Help text: plantstep.m.
#include <cstring>

#include "gateways/host_args.h"
#include "model/plant.h"

namespace {

constexpr const char* kPlugin = "plantstep";
constexpr const char* kUsage =
    "[state, deriv, meas, mv, packed_state] = "
    "plantstep(state_count, time, state, meas, mv, step_count, packed_state)";

constexpr int kInputs = 7;
constexpr int kOutputs = 5;
constexpr gateway::InputArg kInputArgs[kInputs] = {
    {"state_count", 1},          {"time", 1},
    {"state", plant::kStates},   {"meas", plant::kMeas},
    {"mv", plant::kValves},      {"step_count", 1},
    {"packed_state", plant::kPacked},
};

// The plug-in's one data store and working values, zero at load. Only deriv
// matters from one call to the next: a call that runs no step returns the
// derivatives of this plug-in's previous evaluation.
plant::EntryPoint entry;

static_assert(sizeof(plant::StateVector) == plant::kStates * sizeof(double) &&
                  sizeof(plant::PackedState) == plant::kPacked * sizeof(double),
              "host columns and library arrays have the same layout");

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  gateway::check_arity(kPlugin, nlhs, kOutputs, nrhs, kInputs, kUsage);
  for (int k = 0; k < kInputs; ++k) gateway::check_input(kPlugin, prhs[k], k + 1, kInputArgs[k]);
  // One data-address query per input: the host's query is not cheap.
  const double* in[kInputs];
  for (int k = 0; k < kInputs; ++k) in[k] = gateway::host_doubles(prhs[k]);
  const double state_count = in[0][0];
  const double step_count = in[5][0];
  gateway::check_state_count(kPlugin, state_count);
  gateway::check_step_count(kPlugin, step_count);

  // Straight from the host arrays into the entry point; the library unpacks
  // the packed buffer itself.
  plant::EntryPoint& e = entry;
  e.time = in[1][0];
  std::memcpy(e.state.data(), in[2], sizeof e.state);
  std::memcpy(e.store.meas.data(), in[3], sizeof e.store.meas);
  std::memcpy(e.store.mv.data(), in[4], sizeof e.store.mv);
  std::memcpy(e.packed.data(), in[6], sizeof e.packed);

  bool failed = false;
  try {
    plant::step_plant(e, state_count, step_count);
  } catch (...) {
    failed = true;
  }
  if (failed) gateway::fail(kPlugin, "internal", "the model raised an unexpected exception");

  // Only the outputs the host asked for; with nlhs 0 the first fills ans.
  const int outputs = nlhs > 0 ? nlhs : 1;
  plhs[0] = gateway::new_column(e.state.data(), plant::kStates);
  if (outputs > 1) plhs[1] = gateway::new_column(e.deriv.data(), plant::kStates);
  if (outputs > 2) plhs[2] = gateway::new_column(e.store.meas.data(), plant::kMeas);
  if (outputs > 3) plhs[3] = gateway::new_column(e.store.mv.data(), plant::kValves);
  if (outputs > 4) plhs[4] = gateway::new_column(e.packed.data(), plant::kPacked);
}
