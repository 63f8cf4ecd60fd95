// plantsim.run underneath: scenarios from files or from Python values, and
// one run of the library's run loop (plantsim/run.h) into a numpy array.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <optional>
#include <tuple>
#include <vector>

#include "bindings.h"
#include "long_calls.h"
#include "plantsim/names.h"
#include "plantsim/run.h"
#include "plantsim/scenario.h"

namespace plantsim_python {
namespace {

using plantsim::Scenario;

// The rows of a run, kept in memory as the run loop hands them over.
class ArraySink : public plantsim::SampleSink {
 public:
  // Must come before the first row, because row() takes its length from the width set here. Values
  // already stored are not cleared, so a sink serves one run; run() makes a new one for each call.
  void begin(const plantsim::Layout& layout) override {
    layout_ = layout;
    width_ = layout.width();
  }
  // Copies the row out of the caller's buffer and appends it, so rows lie end to end and column c
  // of row r is at r * width_ + c. It touches no Python object and can therefore run without the
  // GIL.
  void row(const double* values) override { values_.insert(values_.end(), values, values + width_); }
  void end() override {}

  const plantsim::Layout& layout() const { return layout_; }
  py::array_t<double> take() const {
    // The row count is derived, not counted: 126 values at a width of 42 make 3 rows. The test for
    // zero avoids a division by zero when begin() was never called.
    const py::ssize_t rows = width_ ? py::ssize_t(values_.size()) / width_ : 0;
    py::array_t<double> a({rows, py::ssize_t(width_)});
    // Works as one flat copy because the array made above is row-major, the same order as values_.
    // Creating that array needs the GIL.
    std::copy(values_.begin(), values_.end(), a.mutable_data());
    return a;
  }

 private:
  plantsim::Layout layout_;
  int width_ = 0;
  std::vector<double> values_;
};

// A scenario's list of plain changes seen from Python as a list of tuples of
// their fields, in the struct's order; assigning replaces the whole list.
template <class Item, class... Field>
void def_changes(py::class_<Scenario>& cls, const char* name, std::vector<Item> Scenario::*list,
                 const char* doc, Field Item::*... fields) {
  using Tuple = std::tuple<Field...>;
  // The pack expands to one member access per field, so a fault becomes (flag, onset_h, end_h).
  // The list is built anew at each read: appending to it in Python does not change the scenario,
  // only assigning a list does.
  cls.def_property(name, [list, fields...](const Scenario& s) {
        std::vector<Tuple> out;
        for (const Item& i : s.*list) out.emplace_back(i.*fields...);
        return out;
      }, [list](Scenario& s, const std::vector<Tuple>& changes) {
        // Built completely before it replaces the old list. Item{v...} fills members in the order
        // the struct declares them, while the getter follows the member pointers, so a def_changes
        // call must name its fields in declaration order or values would land in the wrong
        // members.
        std::vector<Item> items;
        for (const Tuple& t : changes)
          items.push_back(std::apply([](const Field&... v) { return Item{v...}; }, t));
        s.*list = std::move(items);
      }, doc);
}

// Walks the groups by number, so names come back in the library's order and once each, whatever
// order or repetition was assigned.
std::vector<std::string> record_of(const Scenario& s) {
  std::vector<std::string> out;
  for (int g = 0; g < plantsim::kGroupCount; ++g)
    if (s.record.has(plantsim::Group(g))) out.emplace_back(plantsim::group_name(plantsim::Group(g)));
  return out;
}

void set_record(Scenario& s, const std::vector<std::string>& groups) {
  // Collected in a separate set, so a name that is refused leaves the scenario's earlier choice
  // whole. An empty list clears it.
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
  // Both branches are wrapped as py::object because the conditional operator needs one common type
  // for a float and None.
  d["trip_time_h"] = r.tripped ? py::object(py::float_(r.trip_time_h)) : py::object(py::none());
  // The limit's key, as in the command's summary; None when nothing tripped.
  const std::string key = plantsim::limit_key(r);
  d["limit"] = key.empty() ? py::object(py::none()) : py::object(py::str(key));
  // The trip row, the last one (the evaluation that crossed the limit); None without a trip.
  const auto when_tripped = [&](py::object v) { return r.tripped ? v : py::object(py::none()); };
  d["trip_row"] = when_tripped(py::int_(r.trip_row));
  // The inner test is needed although when_tripped drops the value anyway: arguments are evaluated
  // before the call, so without a trip plantsim::limit would be asked for a limit that does not
  // exist.
  d["limit_threshold"] = when_tripped(py::float_(r.tripped ? plantsim::limit(r.limit).threshold : 0));
  d["trip_value"] = when_tripped(py::float_(r.trip_value));
  return d;
}

// (values rows x columns, columns as (key, name, unit, description, group), result).
py::tuple run(const Scenario& s) {
  ArraySink sink;
  plantsim::RunResult r;
  {
    // The inner block bounds the time without the GIL. It must end before the code below, which
    // throws into Python and builds lists and arrays.
    py::gil_scoped_release release;
    // The progress callback is the way Ctrl-C gets in: it takes the GIL briefly at whole multiples
    // of 3600 steps, and an exception from a signal handler is thrown out of it.
    r = plantsim::run_scenario(s, &sink, [](long done, long) { check_signals_every_hour(done); });
  }
  // Tested before anything is built for Python, so a failed run gives RunFailedError and none of
  // the rows collected so far.
  if (r.failed) throw RunFailed("run failed: " + plantsim::failed_text(r));
  py::list columns;
  // Time belongs to no group of the layout, so its column is put in front by hand. The others
  // follow group by group, and this list must stay in the order of the values in a row, since the
  // two are matched by position.
  columns.append(py::make_tuple("time_h", "time", "h", "model time", "time"));
  for (const auto& g : sink.layout().groups)
    for (const auto& c : g.columns)
      columns.append(py::make_tuple(c.key, c.name, c.unit, c.description, plantsim::group_name(g.group)));
  return py::make_tuple(sink.take(), columns, result_dict(r));
}

}  // namespace

void bind_run(py::module_& m) {
  py::class_<Scenario> scenario(m, "Scenario", R"(One run: its length, sampling, seed, loop, faults, setpoint
changes, valve commands, loop modes and recorded signal groups, as in a scenario file. Times in hours.)");
  // The plain fields bound with def_readwrite are stored as given and not checked on assignment;
  // check() is there for them. Options and controller are checked as they are assigned.
  scenario.def(py::init<>())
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
      .def_property("options", [](const Scenario& s) { return s.options; },
                    [](Scenario& s, const plantsim::PlantOptions& o) {
                      // Checked before it is stored, so a refused set of options leaves the
                      // scenario's own in place.
                      plantsim::check_plant_options(o);
                      s.options = o;
                    }, "intensities, noise scales and random streams (a copy; assign a PlantOptions)")
      .def_property("controller", [](const Scenario& s) { return plantsim::controller_settings_text(s.controller); },
                    [](Scenario& s, const std::string& text) {
                      // Parsed into a fresh variant, so settings of an earlier assignment do not
                      // carry over, and text that is refused changes nothing.
                      plantsim::ControllerVariant v;
                      plantsim::set_controller_settings(v, text);
                      s.controller = v;
                    }, "the controller variant as text, 'LOOP.PARAMETER=VALUE,...' ('' the base design); "
                       "assigning replaces it")
      .def_property("record", &record_of, &set_record,
                    "recorded groups: meas, mv, state, clean, disturbances, setpoints, labels")
      .def("check", [](const Scenario& s) { plantsim::check_scenario(s); },
           "raise ValueError saying which field is wrong")
      .def("planned_rows", &plantsim::planned_rows);
  // A fault with None as its third field has no end time.
  def_changes(scenario, "faults", &Scenario::faults, "[(flag, onset_h, end_h or None), ...]",
              &plantsim::FaultChange::flag, &plantsim::FaultChange::onset_h, &plantsim::FaultChange::end_h);
  def_changes(scenario, "setpoints", &Scenario::setpoints, "[(key, value, time_h), ...]",
              &plantsim::SetpointChange::key, &plantsim::SetpointChange::value,
              &plantsim::SetpointChange::time_h);
  def_changes(scenario, "valves", &Scenario::valves, "[(valve 1..12, percent, time_h), ...]",
              &plantsim::ValveChange::valve, &plantsim::ValveChange::percent, &plantsim::ValveChange::time_h);
  def_changes(scenario, "loop_modes", &Scenario::loop_modes, "[(loop 1..12, manual True/False, time_h), ...]",
              &plantsim::LoopModeChange::loop, &plantsim::LoopModeChange::manual,
              &plantsim::LoopModeChange::time_h);
  m.def("_run", &run, py::arg("scenario"));
  // Uses the same numbering as record_of, so both list the groups in the same order.
  m.def("_group_names", [] {
    std::vector<std::string> names;
    for (int g = 0; g < plantsim::kGroupCount; ++g) names.emplace_back(plantsim::group_name(plantsim::Group(g)));
    return names;
  }, "the signal groups in recording order");
}

}  // namespace plantsim_python
