// plantstep: the host plug-in that advances the plant by Euler steps.
//
//   [state, deriv, meas, mv, packed_state] =
//       plantstep(state_count, time, state, meas, mv, step_count, packed_state)
//
// A thin adapter over plant::step_plant: the requested outputs are created,
// state, meas and mv are copied into this plug-in's entry point, the library
// unpacks packed_state straight from the host's array, runs the steps and
// packs straight into the output column, and the other outputs are copied
// out. Help text: plantstep.m.
#include <cstddef>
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

  // The outputs the host asked for (with nlhs 0 the first fills ans) are
  // created first, so that the library can pack straight into the host's
  // packed_state column.
  const int outputs = nlhs > 0 ? nlhs : 1;
  constexpr std::size_t kRows[kOutputs] = {plant::kStates, plant::kStates, plant::kMeas,
                                           plant::kValves, plant::kPacked};
  for (int k = 0; k < outputs; ++k) plhs[k] = mxCreateDoubleMatrix(kRows[k], 1, mxREAL);
  double* out[kOutputs] = {};
  for (int k = 0; k < outputs; ++k) out[k] = gateway::host_doubles(plhs[k]);

  plant::EntryPoint& e = entry;
  e.time = in[1][0];
  std::memcpy(e.state.data(), in[2], sizeof e.state);
  std::memcpy(e.store.meas.data(), in[3], sizeof e.store.meas);
  std::memcpy(e.store.mv.data(), in[4], sizeof e.store.mv);
  // Unpacked straight from the host's input; packed into the output column
  // when the host wants it, else into the entry point's own buffer.
  double* packed_out = outputs > 4 ? out[4] : e.packed.data();

  bool failed = false;
  try {
    plant::step_plant(e, state_count, step_count, in[6], packed_out);
  } catch (...) {
    failed = true;
  }
  if (failed) gateway::fail(kPlugin, "internal", "the model raised an unexpected exception");

  const double* result[kOutputs - 1] = {e.state.data(), e.deriv.data(), e.store.meas.data(),
                                        e.store.mv.data()};
  for (int k = 0; k < outputs && k < kOutputs - 1; ++k)
    std::memcpy(out[k], result[k], kRows[k] * sizeof(double));
}
