// plantsim.dataset underneath: grid files, the library's dataset runner on
// threads, and the same runs one at a time for a cluster's workers.
//
// A cluster run goes in three steps, each done by the library where it has
// a public call: the client readies the folder and writes the grid's
// identity; each worker makes one run file and its record exactly as the
// runner does (temporary name, rename, SHA-256 record); then the library's
// runner, resuming on that folder, keeps every finished run and writes the
// manifest and sidecars itself. So the folder holds the same bytes whatever
// made the runs.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../dataset/output_file.h"
#include "../../dataset/writers.h"
#include "../../scenario/number_text.h"
#include "bindings.h"
#include "plantsim/dataset.h"

namespace plantsim_python {
namespace {

namespace fs = std::filesystem;
using plantsim::Grid;
using plantsim::GridRun;

constexpr const char* kIdentityFile = "dataset.txt";  // names the runner gives its files
constexpr const char* kRecordDir = ".runs";

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Files the runner makes in a dataset folder, and so replaces with force.
bool is_dataset_file(const std::string& name) {
  const auto ends_with = [&](const std::string& tail) {
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  return name == kIdentityFile || name == "manifest.csv" || name == "columns.json" ||
         name == kRecordDir || name.rfind("run_", 0) == 0 || ends_with(".tmp");
}

// The runner's record of a finished run: its manifest line.
std::string record_line(const GridRun& run, const plantsim::RunResult& r, const std::string& sha) {
  using plantsim::number_text;
  plantsim::RunMeta m = run.meta;
  m.result = r;
  std::string s = std::to_string(m.run_id) + "," + std::to_string(m.fault) + ",";
  if (m.fault) s += number_text(m.onset_h);
  s += "," + std::to_string(m.seed) + ",";
  if (m.has_setpoint) s += number_text(m.setpoint_value);
  s += std::string(",") + (r.tripped ? "true" : "false") + ",";
  if (r.tripped) s += number_text(r.trip_time_h);
  return s + "," + plantsim::meta_limit_key(m) + "," + std::to_string(r.rows) + "," + run.file + "," + sha;
}

// Whether the run's file is finished and still matches its record.
bool is_kept(const fs::path& dir, const GridRun& run) {
  const fs::path rec = dir / kRecordDir / (run.file + ".rec");
  const fs::path file = dir / run.file;
  if (!fs::exists(rec) || !fs::exists(file)) return false;
  const std::string line = read_text(rec);
  const size_t comma = line.rfind(',');
  return !line.empty() && line.back() == '\n' && comma != std::string::npos &&
         line.substr(comma + 1, line.size() - comma - 2) == plantsim::file_sha256(file.string());
}

// Readies out for runs made elsewhere, with the runner's rules for what a
// folder may hold; returns the 0-based indices of the runs still to make.
std::vector<int> prepare(const Grid& g, const std::string& out, bool force, double max_bytes) {
  const auto runs = plantsim::expand_grid(g);
  const std::uint64_t bytes = plantsim::estimated_bytes(g);
  if (double(bytes) > max_bytes && !force)
    throw std::invalid_argument("the grid would write about " + std::to_string(bytes / 1000000) +
                                " MB (" + std::to_string(runs.size()) +
                                " runs), more than max_bytes; pass force=True to write it");
  const fs::path dir(out);
  const std::string identity = plantsim::grid_identity(g);
  if (fs::exists(dir) && !fs::is_directory(dir))
    throw std::invalid_argument("out " + out + " exists and is not a folder");
  const bool same = fs::exists(dir / kIdentityFile) && read_text(dir / kIdentityFile) == identity;
  if (!same && fs::exists(dir) && !fs::is_empty(dir)) {
    if (!force)
      throw std::invalid_argument("out " + out + (fs::exists(dir / kIdentityFile)
                                      ? " holds a different dataset (another grid or format)"
                                      : " is not empty and holds no dataset") +
                                  "; pass force=True to replace it");
    for (const auto& e : fs::directory_iterator(dir))  // what the runner replaces with force
      if (is_dataset_file(e.path().filename().string())) fs::remove_all(e.path());
  }
  fs::create_directories(dir / kRecordDir);
  if (!same) plantsim::write_file_atomically((dir / kIdentityFile).string(), identity);
  std::vector<int> todo;
  for (size_t i = 0; i < runs.size(); ++i)
    if (!same || !is_kept(dir, runs[i])) todo.push_back(int(i));
  return todo;
}

// Makes run `index` (0-based) of the grid into out, file and record, as the runner does.
void make_run(const Grid& g, const std::string& out, int index) {
  const auto runs = plantsim::expand_grid(g);
  if (index < 0 || size_t(index) >= runs.size())
    throw std::out_of_range("run index " + std::to_string(index) + " is not in the grid's 0.." +
                            std::to_string(runs.size() - 1));
  const GridRun& run = runs[size_t(index)];
  const fs::path dir(out);
  const fs::path final_path = dir / run.file;
  const fs::path tmp = dir / (run.file + ".tmp");
  plantsim::RunResult r;
  try {
    auto w = plantsim::make_writer(g.format, tmp.string(), plantsim::planned_rows(run.scenario));
    r = plantsim::run_scenario(run.scenario, w.get());
    plantsim::RunMeta m = run.meta;
    m.result = r;
    w->finish(m);
  } catch (...) {
    fs::remove(tmp);
    throw;
  }
  plantsim::rename_file(tmp.string(), final_path.string());
  const std::string line = record_line(run, r, plantsim::file_sha256(final_path.string()));
  plantsim::write_file_atomically((dir / kRecordDir / (run.file + ".rec")).string(), line + "\n");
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

py::dict run_dataset(const Grid& g, const std::string& out, int jobs, bool force, double max_bytes) {
  plantsim::DatasetOptions o;
  o.out = out;
  o.jobs = jobs;
  o.force = force;
  o.max_bytes = max_bytes >= 1.8e19 ? ~std::uint64_t(0) : std::uint64_t(max_bytes);
  // Ctrl-C: the runner reports progress from this thread every half
  // second at most; there Python's signal handlers run, and an interrupt
  // cancels the runs under way (finished runs stay, a rerun resumes).
  std::atomic<bool> cancel{false};
  bool interrupted = false;
  o.cancel = &cancel;
  o.progress = [&](const plantsim::DatasetProgress&) {
    if (cancel) return;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) {  // the exception stays set for below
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
      .def("estimated_bytes", &plantsim::estimated_bytes);
  m.def("_run_dataset", &run_dataset, py::arg("grid"), py::arg("out"), py::arg("jobs"),
        py::arg("force"), py::arg("max_bytes"));
  m.def("_prepare_dataset", &prepare, py::arg("grid"), py::arg("out"), py::arg("force"),
        py::arg("max_bytes"));
  m.def("_make_dataset_run", &make_run, py::arg("grid"), py::arg("out"), py::arg("index"),
        py::call_guard<py::gil_scoped_release>());
  m.def("_sha256", &plantsim::file_sha256, py::arg("path"));
}

}  // namespace plantsim_python
