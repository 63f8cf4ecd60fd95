// The plant's names table (plantsim/names.h) and the controller's loop and
// setpoint tables, as tuples; plantsim/names.py arranges them for users.
#include "bindings.h"
#include "plantsim/control.h"
#include "plantsim/names.h"
#include "plantsim/number_or_key.h"
#include "plantsim/plant.h"
#include "plantsim/report.h"

namespace plantsim_python {
namespace {

// Taking the table by reference to an array lets N be deduced, so the number of rows follows the
// table and no count has to be kept in step with it. Python receives rows by position, which makes
// the order of the four fields part of the interface.
template <int N>
py::list signal_table(const plantsim::SignalName (&table)[N]) {
  py::list rows;
  for (const auto& n : table) rows.append(py::make_tuple(n.number, n.key, n.unit, n.description));
  return rows;
}

}  // namespace

void bind_names(py::module_& m) {
  m.attr("STATE_COUNT") = plantsim::kStateCount;
  m.attr("MEAS_COUNT") = plantsim::kMeasCount;
  m.attr("CONTINUOUS_MEAS_COUNT") = plantsim::kContinuousMeas;
  m.attr("VALVE_COUNT") = plantsim::kValveCount;
  m.attr("FLAG_COUNT") = plantsim::kFlagCount;
  m.attr("LIMIT_COUNT") = plantsim::kLimitCount;
  m.attr("WALK_COUNT") = plantsim::kWalkCount;
  m.attr("PACKED_COUNT") = plantsim::kPackedCount;
  m.attr("STEP_HOURS") = plantsim::kStepHours;

  // Registered before _number_or_key, which takes this type, so that the function's generated
  // signature shows the Python name and not the C++ one.
  py::enum_<plantsim::NameTable>(m, "_NameTable")
      .value("measurement", plantsim::NameTable::measurement)
      .value("valve", plantsim::NameTable::valve)
      .value("disturbance", plantsim::NameTable::disturbance)
      .value("limit", plantsim::NameTable::limit)
      .value("state", plantsim::NameTable::state)
      .value("walk", plantsim::NameTable::walk)
      .value("loop", plantsim::NameTable::loop)
      .value("setpoint", plantsim::NameTable::setpoint);
  // An unknown key throws std::invalid_argument in the library, which the translator set up by
  // bind_errors turns into ValueError.
  m.def("_number_or_key", &plantsim::number_or_key, py::arg("table"), py::arg("text"),
        "the 1-based number of a table entry given as its number or its key (text)");
  m.def("_measurement_table", [] { return signal_table(plantsim::kMeasNames); });
  m.def("_valve_table", [] { return signal_table(plantsim::kValveNames); });
  m.def("_disturbance_table", [] { return signal_table(plantsim::kFlagNames); });
  m.def("_state_table", [] { return signal_table(plantsim::kStateNames); });
  m.def("_walk_table", [] { return signal_table(plantsim::kWalkNames); });
  // Limits have their own row builder because a row carries three more fields than signal_table
  // gives: threshold, high and meas, in that order after the description.
  m.def("_limit_table", [] {
    py::list rows;
    for (const auto& n : plantsim::kLimitNames)
      rows.append(py::make_tuple(n.number, n.key, n.unit, n.description, n.threshold, n.high, n.meas));
    return rows;
  });
  m.def("_loop_table", [] {
    py::list rows;
    // Loops are reached through a function that takes a 1-based number, not through an array, so
    // the count itself is the last valid number and the comparison includes it.
    for (int k = 1; k <= plantsim::loop_count(); ++k) {
      const auto& n = plantsim::loop_name(k);
      rows.append(py::make_tuple(n.number, n.key, n.unit, n.output_unit, n.description, n.meas, n.valve));
    }
    return rows;
  });
  m.def("_setpoint_table", [] {
    py::list rows;
    // Counts from 1 like the loop table; lo and hi close the row, after the loop the setpoint
    // belongs to.
    for (int k = 1; k <= plantsim::setpoint_count(); ++k) {
      const auto& n = plantsim::setpoint_name(k);
      rows.append(py::make_tuple(n.number, n.key, n.unit, n.description, n.loop, n.lo, n.hi));
    }
    return rows;
  });
}

}  // namespace plantsim_python
