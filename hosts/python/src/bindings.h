// The parts of the _plantsim extension module, each bound by its own file,
// and the numpy helpers they share.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

#include "plantsim/plant.h"

namespace plantsim_python {

namespace py = pybind11;

void bind_errors(py::module_& m);

// A run or a closed-loop stretch that ended because a reading turned
// non-finite (the model cannot go on): plantsim.RunFailedError, a
// RuntimeError, with the step and the reading in its message.
struct RunFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The message of a RunFailed raised by `who` when the plant's reading
// meas (1..41) is no longer finite; `again` says how to start again.
std::string failed_reading_text(const std::string& who, const plantsim::Plant& p, int meas,
                                const std::string& again);
void bind_names(py::module_& m);
void bind_options(py::module_& m);
void bind_plant(py::module_& m);
void bind_control(py::module_& m);
void bind_run(py::module_& m);
void bind_session(py::module_& m);
void bind_dataset(py::module_& m);

// A 1-D numpy array over count doubles that `owner` keeps alive; read-only
// unless writable. No copy: the array shows the values as they change.
py::array_t<double> view(const double* data, int count, py::handle owner, bool writable);

// A fresh copy of count doubles.
py::array_t<double> copy_of(const double* data, int count);

// The values of a 1-D float array of exactly `count` elements, as a
// contiguous double array; ValueError/TypeError name `what` and the length
// expected when the argument is anything else.
py::array_t<double, py::array::c_style> exact_vector(py::handle values, int count,
                                                     const std::string& what);

}  // namespace plantsim_python
