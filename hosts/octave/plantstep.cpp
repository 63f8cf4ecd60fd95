// plantstep: the host plug-in that advances the plant by Euler steps.
//
//   [state, deriv, meas, mv, packed_state, trip] =
//       plantstep(state_count, time, state, meas, mv, step_count, packed_state)
//
// A thin adapter over plant::step_plant: the requested outputs are created,
// state, meas and mv are copied into this plug-in's entry point, the library
// unpacks packed_state straight from the host's array, runs the steps and
// packs straight into the output column, and the other outputs are copied
// out. trip reports the operating limits the library found crossed in this
// call's evaluations. Help text: plantstep.m.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host_args.h"
#if defined(HAVE_OCTAVE)
#include <octave/quit.h>
#endif
#include "model/plant.h"
#include "plantsim/names.h"
#include "plantsim/report.h"

namespace {

constexpr const char* kPlugin = "plantstep";
constexpr const char* kUsage =
    "[state, deriv, meas, mv, packed_state, trip] = "
    "plantstep(state_count, time, state, meas, mv, step_count, packed_state)";

constexpr int kInputs = 7;
constexpr int kOutputs = 6;
constexpr int kArrayOutputs = 5;  // the columns; trip is a struct
constexpr gateway::InputArg kInputArgs[kInputs] = {
    {"state_count", 1},          {"time", 1},
    {"state", plant::kStates},   {"meas", plant::kMeas},
    {"mv", plant::kValves},      {"step_count", 1},
    {"packed_state", plant::kPacked},
};

// The plug-in's one data store and working values, zero at load. Only deriv
// matters from one call to the next: a call that runs no step returns the
// derivatives of this plug-in's previous evaluation. The trip status is
// cleared at every call: it covers that call's steps only, and the host
// keeps the first one that tripped.
plant::EntryPoint entry;

static_assert(sizeof(plant::StateVector) == plant::kStates * sizeof(double) &&
                  sizeof(plant::PackedState) == plant::kPacked * sizeof(double),
              "host columns and library arrays have the same layout");

constexpr double kStepsBetweenChecks = 3600;  // steps; one simulated hour

// Whether the user pressed Ctrl-C. The MEX interface has no such call;
// Octave's own flag is read in its build, and the MATLAB build steps in one go.
// A pending interrupt is taken here: it becomes this call's error, which
// the caller may catch like any other.
bool interrupt_pending() {
#if defined(HAVE_OCTAVE)
  if (octave_interrupt_state <= 0) return false;
  octave_interrupt_state = 0;
  return true;
#else
  return false;
#endif
}

// Limit numbers 1..8 whose bits are set in mask, as a 1-by-n row.
mxArray* limit_row(std::uint32_t mask) {
  double numbers[plantsim::kLimitCount];
  std::size_t n = 0;
  for (int k = 1; k <= plantsim::kLimitCount; ++k)
    if ((mask >> (k - 1)) & 1u) numbers[n++] = k;
  mxArray* a = mxCreateDoubleMatrix(1, n, mxREAL);
  if (n > 0) std::memcpy(gateway::host_doubles(a), numbers, n * sizeof(double));
  return a;
}

// The trip output: what the library found in this call's evaluations.
mxArray* trip_struct(const plantsim::TripStatus& t) {
  const char* fields[] = {"tripped", "time", "limit", "limits", "crossed"};
  mxArray* s = mxCreateStructMatrix(1, 1, 5, fields);
  mxSetField(s, 0, "tripped", mxCreateLogicalScalar(t.tripped));
  mxSetField(s, 0, "time", mxCreateDoubleScalar(t.tripped ? t.first_time : mxGetNaN()));
  mxSetField(s, 0, "limit", mxCreateDoubleScalar(t.tripped ? t.first_limit() : 0));
  mxSetField(s, 0, "limits", limit_row(t.tripped ? t.first_limits : 0u));
  mxSetField(s, 0, "crossed", limit_row(t.limits));
  return s;
}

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
  const int columns = outputs < kArrayOutputs ? outputs : kArrayOutputs;
  constexpr std::size_t kRows[kArrayOutputs] = {plant::kStates, plant::kStates, plant::kMeas,
                                                plant::kValves, plant::kPacked};
  for (int k = 0; k < columns; ++k) plhs[k] = mxCreateDoubleMatrix(kRows[k], 1, mxREAL);
  double* out[kArrayOutputs] = {};
  for (int k = 0; k < columns; ++k) out[k] = gateway::host_doubles(plhs[k]);

  plant::EntryPoint& e = entry;
  e.time = in[1][0];
  std::memcpy(e.state.data(), in[2], sizeof e.state);
  std::memcpy(e.store.meas.data(), in[3], sizeof e.store.meas);
  std::memcpy(e.store.mv.data(), in[4], sizeof e.store.mv);
  e.trip = plantsim::TripStatus{};
  // Unpacked straight from the host's input; packed into the output column
  // when the host wants it, else into the entry point's own buffer.
  double* packed_out = columns > 4 ? out[4] : e.packed.data();

  // A simulated hour at a time: between the hours the Octave build asks
  // Octave whether Ctrl-C was pressed. Stepping in parts gives the same
  // bits as one call: the time is carried exactly as the model counts it.
  bool failed = false;
  bool stopped = false;
  try {
    const double* packed_in = in[6];
    double done = 0;
    do {
      const double n = step_count - done < kStepsBetweenChecks ? step_count - done : kStepsBetweenChecks;
      plant::step_plant(e, state_count, n, packed_in, packed_out);
      packed_in = packed_out;
      for (double k = 0; k < n; ++k) e.time = e.time + plant::kStep;
      done += n;
      stopped = done < step_count && interrupt_pending();
    } while (done < step_count && !stopped);
  } catch (...) {
    failed = true;
  }
  if (failed) gateway::fail(kPlugin, "internal", "the model raised an unexpected exception");
  // The host's arrays are the caller's own and untouched; the outputs are dropped.
  if (stopped) gateway::fail(kPlugin, "interrupted", "interrupted (Ctrl-C); no output was written");

  const double* result[kArrayOutputs - 1] = {e.state.data(), e.deriv.data(), e.store.meas.data(),
                                             e.store.mv.data()};
  for (int k = 0; k < columns && k < kArrayOutputs - 1; ++k)
    std::memcpy(out[k], result[k], kRows[k] * sizeof(double));
  if (outputs > kArrayOutputs) plhs[kArrayOutputs] = trip_struct(e.trip);
}
