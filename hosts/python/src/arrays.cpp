// numpy views and copies of the plant's vectors, and the checked reading
// of arrays the caller hands in (bindings.h).
#include "bindings.h"

namespace plantsim_python {

py::array_t<double> view(const double* data, int count, py::handle owner, bool writable) {
  py::array_t<double> a({py::ssize_t(count)}, {py::ssize_t(sizeof(double))}, data, owner);
  if (!writable) py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return a;
}

py::array_t<double> copy_of(const double* data, int count) {
  return py::array_t<double>(py::ssize_t(count), data);
}

py::array_t<double, py::array::c_style> exact_vector(py::handle values, int count,
                                                     const std::string& what) {
  const py::array raw = py::array::ensure(values);  // empty when not convertible
  const char kind = raw ? raw.dtype().kind() : 'O';
  if (kind != 'f' && kind != 'i' && kind != 'u')
    throw py::type_error(what + ": expected " + std::to_string(count) +
                         " real numbers (a sequence or numpy array of floats), got " +
                         std::string(py::str(py::type::handle_of(values).attr("__name__"))) +
                         (raw ? " of dtype " + std::string(py::str(raw.dtype())) : std::string()));
  if (raw.ndim() != 1 || raw.shape(0) != count)
    throw py::value_error(what + ": expected a 1-D array of " + std::to_string(count) +
                          " values, got shape " + std::string(py::str(raw.attr("shape"))));
  return py::array_t<double, py::array::c_style>::ensure(raw);
}

}  // namespace plantsim_python
