// plantsim.dataset underneath: grid files, the library's dataset runner on
// threads, and the same runs one at a time for a cluster's workers.
//
// A cluster run goes in three steps, each a call of the library's runner:
// the client readies the folder (prepare_dataset_folder); each worker's task
// makes its runs' files and records, several at a time (make_dataset_runs);
// then run_dataset, resuming
// on that folder, keeps every finished run and writes the manifest. So the
// folder holds the same bytes whatever made the runs.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <atomic>
#include <filesystem>

#include "bindings.h"
#include "plantsim/dataset.h"

namespace plantsim_python {
namespace {

namespace fs = std::filesystem;
using plantsim::Grid;
using plantsim::GridRun;

plantsim::DatasetOptions options(const std::string& out, bool force, double max_bytes) {
  if (!(max_bytes >= 0))  // NaN too
    throw py::value_error("max_bytes: expected a size in bytes, 0 or more (inf: no limit), got " +
                          std::string(py::str(py::float_(max_bytes))));
  plantsim::DatasetOptions o;
  o.out = out;
  o.force = force;
  o.max_bytes = max_bytes >= 1.8e19 ? ~std::uint64_t(0) : std::uint64_t(max_bytes);
  return o;
}

// Readies out for runs made elsewhere, with the runner's own rules; returns
// the 0-based indices of the runs still to make.
std::vector<int> prepare(const Grid& g, const std::string& out, bool force, double max_bytes) {
  return plantsim::prepare_dataset_folder(g, options(out, force, max_bytes));
}

py::list runs_of(const Grid& g) {
  py::list out;
  for (const GridRun& r : plantsim::expand_grid(g)) {
    py::dict d;
    d["run"] = r.meta.run_id;
    d["fault"] = r.meta.fault;
    d["onset_h"] = r.meta.onset_h;
    d["seed"] = r.meta.seed;
    d["setpoint_key"] = r.meta.setpoint_key;
    d["setpoint_value"] = r.meta.has_setpoint ? py::object(py::float_(r.meta.setpoint_value)) : py::object(py::none());
    d["file"] = r.file;
    out.append(d);
  }
  return out;
}

py::dict run_dataset(const Grid& g, const std::string& out, int jobs, bool force, double max_bytes,
                     const py::object& progress) {
  plantsim::DatasetOptions o = options(out, force, max_bytes);
  o.jobs = jobs;
  // Ctrl-C: the runner reports progress from this thread every half
  // second at most; there Python's signal handlers run, and an interrupt
  // cancels the runs under way (finished runs stay, a rerun resumes).
  std::atomic<bool> cancel{false};
  bool interrupted = false;
  o.cancel = &cancel;
  // progress(runs_done, runs_total, elapsed_s), if given, is called there
  // too; an exception it raises cancels the runs as an interrupt does.
  o.progress = [&](const plantsim::DatasetProgress& p) {
    if (cancel) return;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) {  // the exception stays set for below
      interrupted = true;
      cancel = true;
      return;
    }
    if (progress.is_none()) return;
    try {
      progress(p.runs_done, p.runs_total, p.elapsed_s);
    } catch (py::error_already_set& e) {
      e.restore();  // set again for below
      interrupted = true;
      cancel = true;
    }
  };
  plantsim::DatasetResult r;
  try {
    py::gil_scoped_release release;
    r = plantsim::run_dataset(g, o);
  } catch (const plantsim::Cancelled&) {
    if (interrupted) throw py::error_already_set();
    throw;
  }
  if (interrupted) throw py::error_already_set();  // the runs ended before the cancel took
  py::dict d;
  d["runs"] = r.runs;
  d["kept"] = r.kept;
  d["made"] = r.made;
  return d;
}

// Runs `indices` of the grid made together into out (under the lease's
// epoch, or "" for none); None when all were made, else (index, reason) of
// the first that failed. LeaseLost is raised as it is.
py::object make_runs(const Grid& g, const std::string& out, const std::vector<int>& indices,
                     const std::string& epoch) {
  try {
    py::gil_scoped_release release;
    plantsim::make_dataset_runs(g, out, indices, epoch);
  } catch (const plantsim::DatasetRunFailed& e) {
    return py::make_tuple(e.index(), std::string(e.what()));
  }
  return py::none();
}

}  // namespace

void bind_dataset(py::module_& m) {
  py::class_<Grid>(m, "Grid", "A dataset grid: runs around one base scenario, as in a grid file.")
      .def_static("from_file", [](const fs::path& p) { return plantsim::grid_from_file(p.string()); },
                  py::arg("path"))
      .def_static("from_toml", &plantsim::grid_from_toml, py::arg("text"), py::arg("source"))
      .def_property_readonly("format", [](const Grid& g) { return plantsim::format_name(g.format); })
      .def_property_readonly("base", [](const Grid& g) { return g.base; })
      .def("runs", &runs_of, "the runs in run order, with their labels and file names")
      .def("identity", &plantsim::grid_identity)
      .def("_base_identity", &plantsim::grid_base_identity)
      .def("estimated_bytes", &plantsim::estimated_bytes);
  m.def("_run_dataset", &run_dataset, py::arg("grid"), py::arg("out"), py::arg("jobs"),
        py::arg("force"), py::arg("max_bytes"), py::arg("progress") = py::none());
  m.def("_prepare_dataset", &prepare, py::arg("grid"), py::arg("out"), py::arg("force"),
        py::arg("max_bytes"));
  m.def("_make_dataset_run", &plantsim::make_dataset_run, py::arg("grid"), py::arg("out"), py::arg("index"),
        py::call_guard<py::gil_scoped_release>());
  m.def("_sha256", &plantsim::file_sha256, py::arg("path"));
  m.def("_run_kept", &plantsim::dataset_run_kept, py::arg("grid"), py::arg("out"), py::arg("index"),
        py::call_guard<py::gil_scoped_release>());
  // A cluster's call: the lease held by the client for the whole call.
  py::class_<plantsim::DatasetLease>(m, "_DatasetLease")
      .def(py::init([](const Grid& g, const std::string& out, bool force, double max_bytes) {
             return std::make_unique<plantsim::DatasetLease>(g, options(out, force, max_bytes));
           }),
           py::arg("grid"), py::arg("out"), py::arg("force"), py::arg("max_bytes"))
      .def_property_readonly("to_make", &plantsim::DatasetLease::to_make)
      .def_property_readonly("epoch", &plantsim::DatasetLease::epoch)
      .def("adopt", [](const plantsim::DatasetLease& l, const Grid& g, int index, const py::bytes& file,
                       const std::string& record) {
             plantsim::adopt_dataset_run(g, l, index, std::string(file), record);
           }, py::arg("grid"), py::arg("index"), py::arg("file"), py::arg("record"))
      .def("release", &plantsim::DatasetLease::release)
      .def("finish", [](const plantsim::DatasetLease& l, const Grid& g) {
             plantsim::DatasetOptions o;
             o.jobs = 1;
             plantsim::DatasetResult r;
             {
               py::gil_scoped_release release;
               r = l.finish(g, o);
             }
             py::dict d;
             d["runs"] = r.runs;
             d["kept"] = r.kept;
             d["made"] = r.made;
             return d;
           }, py::arg("grid"));
  m.def("_make_leased_run", &plantsim::make_leased_run, py::arg("grid"), py::arg("out"), py::arg("index"),
        py::arg("epoch"), py::call_guard<py::gil_scoped_release>());
  m.def("_build_probe", &plantsim::build_probe);
  m.def("_make_dataset_runs", &make_runs, py::arg("grid"), py::arg("out"), py::arg("indices"), py::arg("epoch"));
  py::register_exception<plantsim::LeaseLost>(m, "LeaseLost", PyExc_RuntimeError);
  m.attr("RUN_FILE_LAYOUT") = plantsim::kRunFileLayout;  // the run file layout this build writes
}

}  // namespace plantsim_python
