// plantsim.Controller: the base controller (plantsim/control.h) over its
// plain data, so that the packed form restores tuning and running state.
#include <pybind11/stl.h>

#include <cmath>
#include <cstdio>

#include "bindings.h"
#include "long_calls.h"
#include "keys.h"
#include "plantsim/control.h"
#include "plantsim/controller_variant.h"
#include "plantsim/scenario.h"
#include "plantsim/plant.h"
#include "plantsim/session.h"

namespace plantsim_python {
namespace {

using plantsim::Plant;

// What the Python Controller holds: the C++ library's own plain data, and
// the loops its variant leaves open (in manual from the start).
struct ControllerData {
  plantsim::ControllerParams params = plantsim::default_controller_params();
  plantsim::ControllerState state{};
  bool open[plantsim::kControllerLoopCount] = {};
};

// The variant of the controller's tuning and open loops; its setpoints are
// the base design's (they move by set_setpoint, not as part of a variant).
plantsim::ControllerVariant variant_of(const ControllerData& c) {
  plantsim::ControllerVariant v;
  for (int k = 0; k < plantsim::kControllerLoopCount; ++k) {
    const double setpoint = v.params.loop[k].setpoint;
    v.params.loop[k] = c.params.loop[k];
    v.params.loop[k].setpoint = setpoint;
    v.open[k] = c.open[k];
  }
  return v;
}

// One parameter set by key ("separator_temp.gain"), checked with the
// variant's ranges first: on a refusal nothing changes. A loop opened or
// closed while running goes to manual or back to automatic then.
void set_setting(ControllerData& c, const std::string& key, const py::handle& value) {
  double x = 0;
  if (py::isinstance<py::bool_>(value)) {
    if (!plantsim::is_controller_switch(key))
      throw py::type_error("controller " + key + ": expected a number or 'xF', got True/False");
    x = value.cast<bool>() ? 1 : 0;
  } else if (py::isinstance<py::str>(value)) {
    x = plantsim::controller_value(key, value.cast<std::string>());
  } else if (py::isinstance<py::float_>(value) || py::isinstance<py::int_>(value)) {
    if (plantsim::is_controller_switch(key))
      throw py::type_error("controller " + key + ": expected True or False");
    x = value.cast<double>();
  } else {
    throw py::type_error("controller " + key + ": expected a number, 'xF' (F times the base design's value) or "
                         "True/False, got " + std::string(py::str(value.get_type().attr("__name__"))));
  }
  plantsim::ControllerVariant v = variant_of(c);
  plantsim::set_controller_setting(v, key, x);
  plantsim::check_controller_variant(v);
  exclusive({&c}, [&] {
    for (int k = 0; k < plantsim::kControllerLoopCount; ++k) {
      const double setpoint = c.params.loop[k].setpoint;
      c.params.loop[k] = v.params.loop[k];
      c.params.loop[k].setpoint = setpoint;
      if (c.state.started && v.open[k] != c.open[k]) plantsim::set_manual(c.params, c.state, k + 1, v.open[k]);
      c.open[k] = v.open[k];
    }
  });
}

// A controller of settings: None (the base design), a text
// "LOOP.PARAMETER=VALUE,..." or a mapping {"LOOP.PARAMETER": value}.
ControllerData controller_of(const py::object& settings) {
  ControllerData c;
  if (settings.is_none()) return c;
  if (py::isinstance<py::str>(settings)) {
    plantsim::ControllerVariant v;
    plantsim::set_controller_settings(v, settings.cast<std::string>());
    plantsim::check_controller_variant(v);
    c.params = v.params;
    std::copy(std::begin(v.open), std::end(v.open), c.open);
    return c;
  }
  if (!py::isinstance<py::dict>(settings))
    throw py::type_error("Controller: expected None, a text 'LOOP.PARAMETER=VALUE,...' or a dict "
                         "{'LOOP.PARAMETER': value}, got " +
                         std::string(py::str(settings.get_type().attr("__name__"))));
  for (const auto& [key, value] : settings.cast<py::dict>()) {
    if (!py::isinstance<py::str>(key)) throw py::type_error("Controller: keys are texts 'LOOP.PARAMETER'");
    set_setting(c, key.cast<std::string>(), value);
  }
  return c;
}

py::object setting_of(const ControllerData& c, const std::string& key) {
  const double x = plantsim::controller_setting(variant_of(c), key);
  if (plantsim::is_controller_switch(key)) return py::bool_(x != 0);
  if (key.size() > 9 && key.compare(key.size() - 9, 9, ".sample_s") == 0) return py::int_(long(x));
  return py::float_(x);
}

int setpoint_number(const NumberOrKey& k) { return number_of(k, plantsim::NameTable::setpoint); }
int loop_number(const NumberOrKey& k) { return number_of(k, plantsim::NameTable::loop); }

void update(ControllerData& c, Plant& p) {
  plantsim::controller_update(c.params, c.state, p.time(), p.meas().data(), p.mv().data());
}

// Up to steps plant steps, the controller updated after each, through the
// library's one step loop: it stops after the step that trips (and takes
// none once the plant has tripped). Returns the steps taken.
long run_closed_loop(ControllerData& c, Plant& p, long steps) {
  plantsim::Controller ctl;
  ctl.restore(c.params, c.state);
  struct KeepState {  // the steps taken stand, a throw included
    ControllerData& c;
    const plantsim::Controller& ctl;
    ~KeepState() {
      c.params = ctl.params();
      c.state = ctl.state();
    }
  } keep{c, ctl};
  const plantsim::StepReport done = plantsim::advance(p, &ctl, steps);
  if (done.failed) {
    const int k = done.failed_meas;
    const double v = p.meas()[k];
    char at[32];
    std::snprintf(at, sizeof at, "%.6f", p.time());
    throw RunFailed("Controller.run: reading meas " + std::to_string(k) + " (" + plantsim::measurement(k).key +
                    ") is " + (std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf") + " at " + at +
                    " h; the model cannot go on (a new Plant starts again)");
  }
  return done.steps;
}

py::array_t<double> packed_of(const ControllerData& c) {
  py::array_t<double> out(plantsim::kControllerPackedCount);
  plantsim::pack_controller(c.params, c.state, out.mutable_data());
  return out;
}

void set_packed(ControllerData& c, py::handle values) {
  const auto v = exact_vector(values, plantsim::kControllerPackedCount, "packed controller");
  exclusive({&c}, [&] { plantsim::unpack_controller(c.params, c.state, v.data()); });  // leaves c alone when it throws
}

py::dict loop_params(const ControllerData& c, int k) {
  const auto& lp = c.params.loop[plantsim::loop_name(k).number - 1];
  py::dict d;
  d["setpoint"] = lp.setpoint;
  d["gain"] = lp.gain;
  d["reset_h"] = lp.reset_h;
  d["sample_steps"] = lp.sample_steps;
  d["out_lo"] = lp.out_lo;
  d["out_hi"] = lp.out_hi;
  d["filter_h"] = lp.filter_h;
  return d;
}

}  // namespace

void bind_control(py::module_& m) {
  py::class_<ControllerData>(m, "Controller", R"(The plant's base controller: twelve PI loops.

Start it on a plant, then update it after every step of that plant, or let
run(plant, steps) do both in C++. Loops and setpoints are given by their
1-based number or their key (plantsim.names.LOOPS, plantsim.names.SETPOINTS).)")
      .def(py::init(&controller_of), py::arg("params") = py::none(),
           "a variant of the tuned base design, not yet started: None (the base design), a text "
           "'LOOP.PARAMETER=VALUE,...' as plantsim run --controller takes it, or a dict "
           "{'LOOP.PARAMETER': value}; a value is a number, 'xF' (F times the base design's value) or, for "
           "LOOP.closed and overrides, True/False (docs/control.md)")
      .def("start", [](ControllerData& c, const Plant& p) {
        exclusive({&c, &p}, [&] {
          plantsim::controller_start(c.params, c.state, p.time(), p.meas().data(), p.mv().data());
          for (int k = 1; k <= plantsim::kControllerLoopCount; ++k)
            if (c.open[k - 1]) plantsim::set_manual(c.params, c.state, k, true);
        });
      }, py::arg("plant"), "bumpless start from the plant's time, measurements and valve commands; "
                           "the loops the variant opens go to manual")
      .def("__getitem__", &setting_of, py::arg("key"),
           "one parameter by key, 'separator_temp.gain' (a loop by number or key; overrides too)")
      .def("__setitem__", &set_setting, py::arg("key"), py::arg("value"),
           "set one parameter (a number, 'xF' or True/False), checked against its range; while running it "
           "acts from the next sample instant without a bump")
      .def_property_readonly("settings", [](const ControllerData& c) {
        return plantsim::controller_settings_text(variant_of(c));
      }, "what differs from the base design, as the text Controller() and plantsim run --controller take")
      .def_property_readonly("params", [](const ControllerData& c) {
        py::dict d;
        for (int k = 1; k <= plantsim::kControllerLoopCount; ++k)
          for (int q = 1; q <= plantsim::loop_param_count(); ++q) {
            const std::string key = std::string(plantsim::loop_name(k).key) + "." + plantsim::loop_param_name(q).key;
            d[py::str(key)] = setting_of(c, key);
          }
        return d;
      }, "every parameter by key (a copy; c[key] = value sets one)")
      .def("update", [](ControllerData& c, Plant& p) { exclusive({&c, &p}, [&] { update(c, p); }); },
           py::arg("plant"),
           "after one plant step: writes the valve commands of the loops due to act")
      .def("run", [](ControllerData& c, Plant& p, long steps) {
             return step_in_hours(steps, {&c, &p}, [&](long k) { return run_closed_loop(c, p, k); });
           }, py::arg("plant"), py::arg("steps"),
           "up to steps (>= 0) plant steps with an update after each; stops after the step "
           "that trips the plant and takes none once it has tripped; returns the steps taken. "
           "Waits while another thread steps the plant or runs the controller; Ctrl-C stops it "
           "within a simulated hour, at the last whole step")
      .def_property_readonly("started", [](const ControllerData& c) { return c.state.started != 0; })
      .def("setpoint", [](const ControllerData& c, const NumberOrKey& k) {
        return plantsim::setpoint(c.params, setpoint_number(k));
      }, py::arg("setpoint"), "a setpoint's value in its unit")
      .def("set_setpoint", [](ControllerData& c, const NumberOrKey& k, double value) {
        const int sp = setpoint_number(k);
        exclusive({&c}, [&] { plantsim::set_setpoint(c.params, c.state, sp, value); });
      }, py::arg("setpoint"), py::arg("value"), "move a setpoint (bumpless; finite)")
      .def_property_readonly("setpoints", [](const ControllerData& c) {
        py::array_t<double> out(plantsim::setpoint_count());
        for (int k = 1; k <= plantsim::setpoint_count(); ++k)
          out.mutable_at(k - 1) = plantsim::setpoint(c.params, k);
        return out;
      }, "all setpoints (copy; index 0 is setpoint 1)")
      .def("set_manual", [](ControllerData& c, const NumberOrKey& k, bool manual) {
        const int loop = loop_number(k);
        exclusive({&c}, [&] { plantsim::set_manual(c.params, c.state, loop, manual); });
      }, py::arg("loop"), py::arg("manual") = true,
         "manual: the loop holds its output and leaves its valve to the caller")
      .def("is_manual", [](const ControllerData& c, const NumberOrKey& k) {
        return plantsim::is_manual(c.state, loop_number(k));
      }, py::arg("loop"))
      .def("output", [](const ControllerData& c, const NumberOrKey& k) {
        return c.state.loop[plantsim::loop_name(loop_number(k)).number - 1].output;
      }, py::arg("loop"), "the loop's last output, in its output unit")
      .def("loop_params", [](const ControllerData& c, const NumberOrKey& k) {
        return loop_params(c, loop_number(k));
      }, py::arg("loop"), "a loop's tuning as a dict (a copy)")
      .def("packed", &packed_of, "tuning and running state as doubles (a copy)")
      .def("set_packed", &set_packed, py::arg("values"),
           "restore from packed(); checked, and nothing changes when it is wrong")
      .def("copy", [](const ControllerData& c) { return ControllerData(c); },
           "an independent controller in the same situation")
      .def("__copy__", [](const ControllerData& c) { return ControllerData(c); })
      .def("__deepcopy__", [](const ControllerData& c, py::dict) { return ControllerData(c); },
           py::arg("memo"));
  m.attr("CONTROLLER_PACKED_COUNT") = plantsim::kControllerPackedCount;
}

}  // namespace plantsim_python
