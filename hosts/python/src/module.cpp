// The _plantsim extension module; the package plantsim wraps it.
#include "bindings.h"

PYBIND11_MODULE(_plantsim, m) {
  m.doc() = "The plant and its controller, from the C++ library.";
  m.attr("__version__") = PLANTSIM_VERSION;  // the project's one version (CMake's project())
  plantsim_python::bind_errors(m);
  plantsim_python::bind_names(m);
  plantsim_python::bind_options(m);
  plantsim_python::bind_plant(m);
  plantsim_python::bind_control(m);
  plantsim_python::bind_session(m);
  plantsim_python::bind_run(m);
  plantsim_python::bind_dataset(m);
}
