// How the library's exceptions reach Python. The library throws
// std::invalid_argument for a wrong value and std::out_of_range for a number
// outside its table (a valve 13, a fault 21); to a Python caller both are a
// wrong value, so both become ValueError with the library's message. A run
// whose readings turned non-finite is no wrong value of the caller's: it is
// RunFailedError.
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "bindings.h"
#include "plantsim/names.h"

namespace plantsim_python {

std::string failed_reading_text(const std::string& who, const plantsim::Plant& p, int meas,
                                const std::string& again) {
  const double v = p.meas()[meas];
  char at[32];
  std::snprintf(at, sizeof at, "%.6f", p.time());
  return who + ": reading meas " + std::to_string(meas) + " (" + plantsim::measurement(meas).key + ") is " +
         (std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf") + " at " + at +
         " h; the model cannot go on (" + again + ")";
}

void bind_errors(py::module_& m) {
  py::register_exception<RunFailed>(m, "RunFailedError", PyExc_RuntimeError);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const std::out_of_range& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::invalid_argument& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });
}

}  // namespace plantsim_python
