// Checks of the host arguments, shared by the plug-ins.
//
// The model itself checks nothing: values inside the arrays (NaN states,
// commands outside 0..100, negative counts) are its business and propagate.
// What is checked here is only what would make the plug-in read or write
// past the host's arrays or reinterpret the host's data: the number of
// arguments, their class, their length, and the two counts that size the
// state loop and the Euler loop.
//
// A failed check raises a host error through mexErrMsgIdAndTxt, which does
// not return (Octave unwinds the call by throwing, MATLAB by a long jump).
// Every check therefore runs before the plug-in builds any C++ object with a
// destructor, and nothing here builds one either: the buffers are plain
// arrays on the stack.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "mex.h"
#include "plantsim/number_text.h"

namespace gateway {

// Address of a real double array's data, in either complex layout of the
// host API.
inline double* host_doubles(const mxArray* a) {
#if defined(MX_HAS_INTERLEAVED_COMPLEX) && MX_HAS_INTERLEAVED_COMPLEX
  return mxGetDoubles(a);
#else
  return mxGetPr(a);
#endif
}

// Raises the error "<plugin>:<mnemonic>" with a message; does not return.
// The message names the plug-in once: GNU Octave puts the name of the
// function that raised a MEX error in front of its message by itself, MATLAB
// does not. The Octave build defines PLANT_HOST_PREFIXES_NAME (see
// gateways/CMakeLists.txt); the MATLAB build does not, and names it here.
inline void fail(const char* plugin, const char* mnemonic, const char* message) {
  char id[64];
  std::snprintf(id, sizeof id, "%s:%s", plugin, mnemonic);
#if defined(PLANT_HOST_PREFIXES_NAME) && PLANT_HOST_PREFIXES_NAME
  mexErrMsgIdAndTxt(id, "%s", message);
#else
  mexErrMsgIdAndTxt(id, "%s: %s", plugin, message);
#endif
}

// v as the library writes numbers, into `out`: no object is left for an
// error that does not return to free.
inline void number_chars(double v, char* out, std::size_t size) {
  const std::string text = plantsim::message_number(v);
  std::snprintf(out, size, "%s", text.c_str());
}

// One input argument as the plug-in reads it.
struct InputArg {
  const char* name;
  std::size_t count;  // elements read from the front of the array
};

// Number of inputs and outputs. Extra inputs are rejected as well as missing
// ones: an extra argument is almost always a call of the other plug-in's
// form, and would otherwise be ignored silently.
// A form may take from min_inputs to max_inputs inputs.
inline void check_arity(const char* plugin, int nlhs, int max_outputs, int nrhs, int min_inputs,
                        int max_inputs, const char* usage) {
  char message[400];
  if (nrhs < min_inputs || nrhs > max_inputs) {
    if (min_inputs == max_inputs)
      std::snprintf(message, sizeof message, "takes %d input%s, got %d. Usage: %s", min_inputs,
                    min_inputs == 1 ? "" : "s", nrhs, usage);
    else
      std::snprintf(message, sizeof message, "takes %d to %d inputs, got %d. Usage: %s",
                    min_inputs, max_inputs, nrhs, usage);
    fail(plugin, "nargin", message);
  }
  if (nlhs > max_outputs) {
    std::snprintf(message, sizeof message, "returns at most %d outputs, %d were requested. Usage: %s",
                  max_outputs, nlhs, usage);
    fail(plugin, "nargout", message);
  }
}

inline void check_arity(const char* plugin, int nlhs, int max_outputs, int nrhs, int inputs,
                        const char* usage) {
  check_arity(plugin, nlhs, max_outputs, nrhs, inputs, inputs, usage);
}

// Input number `position` (1-based) must be a real, full double array with
// at least arg.count elements.
inline void check_input(const char* plugin, const mxArray* a, int position, const InputArg& arg) {
  char message[256];
  if (a == nullptr || !mxIsDouble(a) || mxIsComplex(a) || mxIsSparse(a)) {
    std::snprintf(message, sizeof message,
                  "input %d (%s) must be a real, full double array (not complex, sparse, "
                  "integer, logical or char)",
                  position, arg.name);
    fail(plugin, "notDouble", message);
  }
  const std::size_t have = mxGetNumberOfElements(a);
  if (have < arg.count) {
    std::snprintf(message, sizeof message, "input %d (%s) needs at least %zu element%s, has %zu",
                  position, arg.name, arg.count, arg.count == 1 ? "" : "s", have);
    fail(plugin, "tooShort", message);
  }
}

// A count that the model truncates toward zero to a 32-bit integer: its
// truncation must lie in the 32-bit range, and NaN has none.
inline bool truncates_to_int32(double x) {
  return x == x && x > -2147483649.0 && x < 2147483648.0;
}

// A count that is truncated toward zero: its truncation must be a 32-bit
// integer no larger than max (NaN has none); otherwise the error
// "<plugin>:<mnemonic>".
inline void check_count(const char* plugin, const char* mnemonic, const char* name, double value,
                        int max) {
  if (!truncates_to_int32(value) || value >= double(max) + 1.0) {
    char text[32], message[160];
    number_chars(value, text, sizeof text);
    std::snprintf(message, sizeof message,
                  "%s is %s; it is truncated toward zero and must be a number "
                  "from -2147483648 to %d",
                  name, text, max);
    fail(plugin, mnemonic, message);
  }
}

// state_count sizes the loop over the 50 states: at most 50 after
// truncation toward zero (50.9 is 50). Zero and negative counts are valid.
inline void check_state_count(const char* plugin, double state_count) {
  check_count(plugin, "stateCount", "state_count", state_count, 50);
}

// step_count: any number whose truncation is a 32-bit integer; below 1 no
// step runs.
inline void check_step_count(const char* plugin, double step_count) {
  check_count(plugin, "stepCount", "step_count", step_count, 2147483647);
}

// The first n elements of input `position` (already checked by
// check_input) must be finite.
inline void check_finite(const char* plugin, const double* data, std::size_t n, int position,
                         const char* name) {
  for (std::size_t i = 0; i < n; ++i) {
    if (data[i] - data[i] == 0.0) continue;  // false for NaN and both infinities
    char value[32], message[200];
    number_chars(data[i], value, sizeof value);
    std::snprintf(message, sizeof message, "input %d (%s) element %zu is %s; it must be finite",
                  position, name, i + 1, value);
    fail(plugin, "notFinite", message);
  }
}

// Input `position` as text: a char row vector of 1 to size - 1 characters,
// copied into text; otherwise the error "<plugin>:<mnemonic>".
inline void read_text(const char* plugin, const char* mnemonic, const mxArray* a, int position,
                      const char* name, char* text, std::size_t size) {
  // The whole text: one with a NUL inside would end early as a C string
  // ("info" followed by a NUL and more is not "info").
  const bool ok = a != nullptr && mxIsChar(a) && mxGetM(a) == 1 && mxGetN(a) >= 1 &&
                  mxGetN(a) < size && mxGetString(a, text, size) == 0 && std::strlen(text) == mxGetN(a);
  if (!ok) {
    char message[200];
    std::snprintf(message, sizeof message,
                  "input %d (%s) must be a text of 1 to %zu characters (a char row vector, no NUL)",
                  position, name, size - 1);
    fail(plugin, mnemonic, message);
  }
}

// A new n-by-1 real double column, filled with n doubles from data.
inline mxArray* new_column(const double* data, std::size_t n) {
  mxArray* a = mxCreateDoubleMatrix(n, 1, mxREAL);
  std::memcpy(host_doubles(a), data, n * sizeof(double));
  return a;
}

}  // namespace gateway
