// plantsim.run underneath: scenarios from files or from Python values, and
// one run of the library's run loop (plantsim/run.h) into a numpy array.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <optional>
#include <tuple>
#include <vector>

#include "bindings.h"
#include "long_calls.h"
#include "plantsim/run.h"
#include "plantsim/scenario.h"

namespace plantsim_python {
namespace {

using plantsim::Scenario;

// The rows of a run, kept in memory as the run loop hands them over.
class ArraySink : public plantsim::SampleSink {
 public:
  void begin(const plantsim::Layout& layout) override {
    layout_ = layout;
    width_ = layout.width();
  }
  void row(const double* values) override { values_.insert(values_.end(), values, values + width_); }
  void end() override {}

  const plantsim::Layout& layout() const { return layout_; }
  py::array_t<double> take() const {
    const py::ssize_t rows = width_ ? py::ssize_t(values_.size()) / width_ : 0;
    py::array_t<double> a({rows, py::ssize_t(width_)});
    std::copy(values_.begin(), values_.end(), a.mutable_data());
    return a;
  }

 private:
  plantsim::Layout layout_;
  int width_ = 0;
  std::vector<double> values_;
};

using FaultTuple = std::tuple<int, double, std::optional<double>>;
using SetpointTuple = std::tuple<std::string, double, double>;

std::vector<FaultTuple> faults_of(const Scenario& s) {
  std::vector<FaultTuple> out;
  for (const auto& f : s.faults) out.emplace_back(f.flag, f.onset_h, f.end_h);
  return out;
}

void set_faults(Scenario& s, const std::vector<FaultTuple>& faults) {
  s.faults.clear();
  for (const auto& [flag, onset, end] : faults) s.faults.push_back({flag, onset, end});
}

std::vector<SetpointTuple> setpoints_of(const Scenario& s) {
  std::vector<SetpointTuple> out;
  for (const auto& c : s.setpoints) out.emplace_back(c.key, c.value, c.time_h);
  return out;
}

void set_setpoints(Scenario& s, const std::vector<SetpointTuple>& changes) {
  s.setpoints.clear();
  for (const auto& [key, value, time] : changes) s.setpoints.push_back({key, value, time});
}

using ValveTuple = std::tuple<int, double, double>;
using LoopModeTuple = std::tuple<int, bool, double>;

std::vector<ValveTuple> valves_of(const Scenario& s) {
  std::vector<ValveTuple> out;
  for (const auto& v : s.valves) out.emplace_back(v.valve, v.percent, v.time_h);
  return out;
}

void set_valves(Scenario& s, const std::vector<ValveTuple>& changes) {
  s.valves.clear();
  for (const auto& [valve, percent, time] : changes) s.valves.push_back({valve, percent, time});
}

std::vector<LoopModeTuple> loop_modes_of(const Scenario& s) {
  std::vector<LoopModeTuple> out;
  for (const auto& m : s.loop_modes) out.emplace_back(m.loop, m.manual, m.time_h);
  return out;
}

void set_loop_modes(Scenario& s, const std::vector<LoopModeTuple>& changes) {
  s.loop_modes.clear();
  for (const auto& [loop, manual, time] : changes) s.loop_modes.push_back({loop, manual, time});
}

std::vector<std::string> record_of(const Scenario& s) {
  std::vector<std::string> out;
  for (int g = 0; g < plantsim::kGroupCount; ++g)
    if (s.record.has(plantsim::Group(g))) out.emplace_back(plantsim::group_name(plantsim::Group(g)));
  return out;
}

void set_record(Scenario& s, const std::vector<std::string>& groups) {
  plantsim::GroupSet set;
  for (const std::string& g : groups) set.add(plantsim::group_from_name(g));
  s.record = set;
}

py::dict result_dict(const plantsim::RunResult& r) {
  py::dict d;
  d["steps"] = r.steps;
  d["hours"] = r.hours;
  d["rows"] = r.rows;
  d["seed"] = r.seed;
  d["tripped"] = r.tripped;
  d["trip_time_h"] = r.tripped ? py::object(py::float_(r.trip_time_h)) : py::object(py::none());
  // The limit's key, as in the command's summary; None when nothing tripped.
  const std::string key = plantsim::limit_key(r);
  d["limit"] = key.empty() ? py::object(py::none()) : py::object(py::str(key));
  return d;
}

// (values rows x columns, columns as (key, name, unit, description, group), result).
py::tuple run(const Scenario& s) {
  ArraySink sink;
  plantsim::RunResult r;
  {
    py::gil_scoped_release release;
    r = plantsim::run_scenario(s, &sink, [](long done, long) { check_signals_every_hour(done); });
  }
  py::list columns;
  columns.append(py::make_tuple("time_h", "time", "h", "model time", "time"));
  for (const auto& g : sink.layout().groups)
    for (const auto& c : g.columns)
      columns.append(py::make_tuple(c.key, c.name, c.unit, c.description, plantsim::group_name(g.group)));
  return py::make_tuple(sink.take(), columns, result_dict(r));
}

}  // namespace

void bind_run(py::module_& m) {
  py::class_<Scenario>(m, "Scenario", R"(One run: its length, sampling, seed, loop, faults, setpoint
changes, valve commands, loop modes and recorded signal groups, as in a scenario file. Times in hours.)")
      .def(py::init<>())
      .def("copy", [](const Scenario& s) { return Scenario(s); })
      .def("__copy__", [](const Scenario& s) { return Scenario(s); })
      .def_static("from_file", [](const std::filesystem::path& p) {
        return plantsim::scenario_from_file(p.string());
      }, py::arg("path"),
                  "read a scenario file (TOML)")
      .def_static("from_toml", &plantsim::scenario_from_toml, py::arg("text"),
                  py::arg("source") = "<string>", "read scenario TOML text")
      .def_readwrite("hours", &Scenario::hours, "h of model time to run, > 0")
      .def_readwrite("sample_s", &Scenario::sample_s, "s of model time between rows, >= 1")
      .def_readwrite("seed", &Scenario::seed, "generator seed 1..4294967295, or None for the base case's")
      .def_readwrite("closed_loop", &Scenario::closed_loop, "False: valve commands held")
      .def_property("faults", &faults_of, &set_faults, "[(flag, onset_h, end_h or None), ...]")
      .def_property("setpoints", &setpoints_of, &set_setpoints, "[(key, value, time_h), ...]")
      .def_property("valves", &valves_of, &set_valves, "[(valve 1..12, percent, time_h), ...]")
      .def_property("loop_modes", &loop_modes_of, &set_loop_modes,
                    "[(loop 1..12, manual True/False, time_h), ...]")
      .def_property("options", [](const Scenario& s) { return s.options; },
                    [](Scenario& s, const plantsim::PlantOptions& o) {
                      plantsim::check_plant_options(o);
                      s.options = o;
                    }, "intensities, noise scales and random streams (a copy; assign a PlantOptions)")
      .def_property("record", &record_of, &set_record,
                    "recorded groups: meas, mv, state, clean, disturbances, setpoints, labels")
      .def("check", &plantsim::check_scenario, "raise ValueError saying which field is wrong")
      .def("planned_rows", &plantsim::planned_rows);
  m.def("_run", &run, py::arg("scenario"));
}

}  // namespace plantsim_python
