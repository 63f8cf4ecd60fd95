// plantstart: the host plug-in that puts the plant at its base case.
//
//   [time, state, deriv, meas, mv, packed_state] = plantstart(state_count)
//
// A thin adapter over plant::start_plant: base case, one evaluation at time
// 0, pack; the requested outputs are copied into new host arrays. Help
// text: plantstart.m.
#include "host_args.h"
#include "model/plant.h"

namespace {

constexpr const char* kPlugin = "plantstart";
constexpr const char* kUsage = "[time, state, deriv, meas, mv, packed_state] = plantstart(state_count)";

constexpr int kOutputs = 6;
constexpr gateway::InputArg kStateCount = {"state_count", 1};

// The plug-in's one data store, zero at load and never cleared: the
// temperature solves of a start begin where the previous start of this
// plug-in left them (from zero on the first start).
plant::EntryPoint entry;

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  gateway::check_arity(kPlugin, nlhs, kOutputs, nrhs, 1, kUsage);
  gateway::check_input(kPlugin, prhs[0], 1, kStateCount);
  const double state_count = gateway::host_doubles(prhs[0])[0];
  gateway::check_state_count(kPlugin, state_count);

  plant::EntryPoint& e = entry;
  bool failed = false;
  try {
    plant::start_plant(e, state_count);
  } catch (...) {
    failed = true;
  }
  if (failed) gateway::fail(kPlugin, "internal", "the model raised an unexpected exception");

  const int outputs = nlhs > 0 ? nlhs : 1;
  plhs[0] = gateway::new_column(&e.time, 1);
  if (outputs > 1) plhs[1] = gateway::new_column(e.state.data(), plant::kStates);
  if (outputs > 2) plhs[2] = gateway::new_column(e.deriv.data(), plant::kStates);
  if (outputs > 3) plhs[3] = gateway::new_column(e.store.meas.data(), plant::kMeas);
  if (outputs > 4) plhs[4] = gateway::new_column(e.store.mv.data(), plant::kValves);
  if (outputs > 5) plhs[5] = gateway::new_column(e.packed.data(), plant::kPacked);
}
