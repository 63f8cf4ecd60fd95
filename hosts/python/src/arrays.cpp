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

namespace {

// Floats of at most 8 bytes and integers of at most 4 become doubles
// exactly; 8-byte integers (what a list of Python ints becomes) only while
// every value lies within 2^53. Wider floats (long double) would be rounded.
bool exactly_convertible(const py::array& a) {
  const py::dtype d = a.dtype();
  const char kind = d.kind();
  if (kind == 'f') return d.itemsize() <= 8;
  if (kind != 'i' && kind != 'u') return false;
  if (d.itemsize() <= 4) return true;
  if (d.itemsize() != 8) return false;
  const py::array flat = a.attr("ravel")();
  if (flat.size() == 0) return true;
  constexpr long long kExact = 1LL << 53;
  if (kind == 'u')
    return py::int_(flat.attr("max")()).cast<unsigned long long>() <= (unsigned long long)kExact;
  return py::int_(flat.attr("max")()).cast<long long>() <= kExact &&
         py::int_(flat.attr("min")()).cast<long long>() >= -kExact;
}

}  // namespace

py::array_t<double, py::array::c_style> exact_vector(py::handle values, int count,
                                                     const std::string& what) {
  const py::array raw = py::array::ensure(values);  // empty when not convertible
  if (!raw || !exactly_convertible(raw))
    throw py::type_error(what + ": expected " + std::to_string(count) +
                         " real numbers (a sequence or numpy array of floats of at most 64 bits, "
                         "or of integers), got " +
                         std::string(py::str(py::type::handle_of(values).attr("__name__"))) +
                         (raw ? " of dtype " + std::string(py::str(raw.dtype())) : std::string()));
  if (raw.ndim() != 1 || raw.shape(0) != count)
    throw py::value_error(what + ": expected a 1-D array of " + std::to_string(count) +
                          " values, got shape " + std::string(py::str(raw.attr("shape"))));
  auto converted = py::array_t<double, py::array::c_style>::ensure(raw);
  if (!converted) {
    PyErr_Clear();
    throw py::type_error(what + ": cannot convert dtype " + std::string(py::str(raw.dtype())) +
                         " to 64-bit floats");
  }
  return converted;
}

}  // namespace plantsim_python
