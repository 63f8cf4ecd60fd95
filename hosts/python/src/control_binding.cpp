// plantsim.Controller: the base controller (plantsim/control.h) over its
// own object, stepped in place by the library's step loop.
#include <pybind11/stl.h>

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

// What the Python Controller holds: the library's Controller itself (its
// tuning and running state, stepped by advance in place), and the loops its
// variant leaves open (in manual from the start).
struct ControllerData {
  plantsim::Controller ctl;
  bool open[plantsim::kControllerLoopCount] = {};
};

// The variant of the controller's tuning and open loops; its setpoints are
// the base design's (they move by set_setpoint, not as part of a variant).
plantsim::ControllerVariant variant_of(const ControllerData& c) {
  plantsim::ControllerVariant v;
  for (int k = 0; k < plantsim::kControllerLoopCount; ++k) {
    const double setpoint = v.params.loop[k].setpoint;
    v.params.loop[k] = c.ctl.params().loop[k];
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
    plantsim::ControllerParams params = c.ctl.params();
    for (int k = 0; k < plantsim::kControllerLoopCount; ++k) {
      const double setpoint = params.loop[k].setpoint;
      params.loop[k] = v.params.loop[k];
      params.loop[k].setpoint = setpoint;
    }
    c.ctl.set_params(params);
    for (int k = 0; k < plantsim::kControllerLoopCount; ++k) {
      if (c.ctl.state().started && v.open[k] != c.open[k]) c.ctl.set_manual(k + 1, v.open[k]);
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
    c.ctl = plantsim::Controller(v.params);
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

// Up to steps plant steps, the controller updated after each, through the
// library's one step loop on the controller itself: it stops after the step
// that trips (and takes none once the plant has tripped). Returns the steps
// taken; the steps before a failed reading stand.
long run_closed_loop(ControllerData& c, Plant& p, long steps) {
  const plantsim::StepReport done = plantsim::advance(p, &c.ctl, steps);
  if (done.failed) throw RunFailed(failed_reading_text("Controller.run", p, done.failed_meas, "a new Plant starts again"));
  return done.steps;
}

// Up to `steps` steps of each plant, with its controller or (None) open
// loop, their plant steps taken together in this thread (advance_together):
// each plant and controller ends bit for bit as Controller.run on it alone
// leaves it (a plant alone: step(1) up to the trip). A plant stops at the step that
// trips it (none once tripped) or leaves a reading that is not finite; the
// others go on. Returns the steps each took; a failed reading raises
// RunFailed for the first such plant once all have ended.
std::vector<long> step_together(const std::vector<Plant*>& plants, long steps,
                                std::vector<ControllerData*> controllers) {
  if (controllers.empty()) controllers.assign(plants.size(), nullptr);
  if (controllers.size() != plants.size())
    throw py::value_error("step_together: " + std::to_string(controllers.size()) + " controllers for " +
                          std::to_string(plants.size()) + " plants; give one each (None: open loop) or none");
  if (steps < 0) throw py::value_error("step_together: step count " + std::to_string(steps) + " is negative: 0 or more");
  std::vector<plantsim::Run> runs(plants.size());
  std::vector<const void*> held;
  for (size_t k = 0; k < plants.size(); ++k) {
    const std::string who = "step_together: plant " + std::to_string(k) + ": ";
    if (!plants[k]) throw py::type_error(who + "expected a Plant, got None");
    if (!controllers[k]) check_commands(*plants[k], who);
    runs[k].plant = plants[k];
    runs[k].controller = controllers[k] ? &controllers[k]->ctl : nullptr;
    held.push_back(plants[k]);
    if (controllers[k]) held.push_back(controllers[k]);
  }
  plantsim::advance_together(runs);  // no steps yet: refuses a plant or controller named twice
  std::vector<long> done(plants.size(), 0);
  std::vector<int> failed(plants.size(), 0);  // the reading that turned non-finite, 0 for none
  std::vector<size_t> going(plants.size());
  for (size_t k = 0; k < going.size(); ++k) going[k] = k;
  const plantsim::PlantBatch batch;
  step_in_hours(steps, held, [&](long n) {
    std::vector<plantsim::Run> now;
    for (size_t k : going) {
      now.push_back(runs[k]);
      now.back().steps = n;
    }
    const std::vector<plantsim::StepReport> reports = plantsim::advance_together(now, batch);
    std::vector<size_t> still;
    for (size_t i = 0; i < going.size(); ++i) {
      done[going[i]] += reports[i].steps;
      failed[going[i]] = reports[i].failed_meas;
      if (reports[i].steps == n && !reports[i].tripped && !reports[i].failed) still.push_back(going[i]);
    }
    going = std::move(still);
    return going.empty() ? 0L : n;  // fewer than asked ends the call: every plant has stopped
  });
  for (size_t k = 0; k < plants.size(); ++k)
    if (failed[k])
      throw RunFailed(failed_reading_text("step_together (plant " + std::to_string(k) + ")", *plants[k], failed[k],
                                          "a new Plant starts again"));
  return done;
}

py::array_t<double> packed_of(const ControllerData& c) {
  py::array_t<double> out(plantsim::kControllerPackedCount);
  plantsim::pack_controller(c.ctl.params(), c.ctl.state(), out.mutable_data());
  return out;
}

void set_packed(ControllerData& c, py::handle values) {
  const auto v = exact_vector(values, plantsim::kControllerPackedCount, "packed controller");
  plantsim::ControllerParams params{};
  plantsim::ControllerState state{};
  plantsim::unpack_controller(params, state, v.data());  // throws before anything changes
  exclusive({&c}, [&] { c.ctl.restore(params, state); });
}

py::dict loop_params(const ControllerData& c, int k) {
  const auto& lp = c.ctl.params().loop[plantsim::loop_name(k).number - 1];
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
          c.ctl.start(p);
          for (int k = 1; k <= plantsim::kControllerLoopCount; ++k)
            if (c.open[k - 1]) c.ctl.set_manual(k, true);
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
      .def("update", [](ControllerData& c, Plant& p) { exclusive({&c, &p}, [&] { c.ctl.update(p); }); },
           py::arg("plant"),
           "after one plant step: writes the valve commands of the loops due to act")
      .def("run", [](ControllerData& c, Plant& p, long steps) {
             return step_in_hours(steps, {&c, &p}, [&](long k) { return run_closed_loop(c, p, k); });
           }, py::arg("plant"), py::arg("steps"),
           "up to steps (>= 0) plant steps with an update after each; stops after the step "
           "that trips the plant and takes none once it has tripped; returns the steps taken. "
           "Waits while another thread steps the plant or runs the controller; Ctrl-C stops it "
           "within a simulated hour, at the last whole step")
      .def_property_readonly("started", [](const ControllerData& c) { return c.ctl.state().started != 0; })
      .def("setpoint", [](const ControllerData& c, const NumberOrKey& k) {
        return c.ctl.setpoint(setpoint_number(k));
      }, py::arg("setpoint"), "a setpoint's value in its unit")
      .def("set_setpoint", [](ControllerData& c, const NumberOrKey& k, double value) {
        const int sp = setpoint_number(k);
        exclusive({&c}, [&] { c.ctl.set_setpoint(sp, value); });
      }, py::arg("setpoint"), py::arg("value"), "move a setpoint (bumpless; finite)")
      .def_property_readonly("setpoints", [](const ControllerData& c) {
        py::array_t<double> out(plantsim::setpoint_count());
        for (int k = 1; k <= plantsim::setpoint_count(); ++k)
          out.mutable_at(k - 1) = c.ctl.setpoint(k);
        return out;
      }, "all setpoints (copy; index 0 is setpoint 1)")
      .def("set_manual", [](ControllerData& c, const NumberOrKey& k, bool manual) {
        const int loop = loop_number(k);
        exclusive({&c}, [&] { c.ctl.set_manual(loop, manual); });
      }, py::arg("loop"), py::arg("manual") = true,
         "manual: the loop holds its output and leaves its valve to the caller")
      .def("is_manual", [](const ControllerData& c, const NumberOrKey& k) {
        return c.ctl.is_manual(loop_number(k));
      }, py::arg("loop"))
      .def("output", [](const ControllerData& c, const NumberOrKey& k) {
        return c.ctl.state().loop[plantsim::loop_name(loop_number(k)).number - 1].output;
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
  m.def("step_together", &step_together, py::arg("plants"), py::arg("steps"),
        py::arg("controllers") = std::vector<ControllerData*>(),
        "up to steps (>= 0) steps of each plant in the list, each with its controller in controllers "
        "(None or no list: open loop), their steps taken together in one thread, about twice as fast per "
        "step in batches of 16 or more: each plant and controller ends bit for bit as Controller.run alone "
        "leaves it, and a plant without one as Plant.step(1) repeated up to the step that trips it. A plant "
        "stops at the step that trips it (none once tripped); the others go on. A reading that turns "
        "non-finite raises RunFailedError once all have stopped. Returns the "
        "steps each took. Waits while another thread steps one of them; Ctrl-C stops it within a simulated "
        "hour, at the last whole step");
}

}  // namespace plantsim_python
