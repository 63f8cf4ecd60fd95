// plantsim.Plant: the C++ Plant with numpy views of its vectors.
//
// state, deriv, meas and packed are read-only views of the plant's own
// memory (they follow the plant as it steps; .copy() one to keep it); mv is
// a writable view, read by the next step. Everything else returns copies.
#include <pybind11/stl.h>

#include <cmath>

#include "bindings.h"
#include "keys.h"
#include "long_calls.h"
#include "plantsim/names.h"
#include "plantsim/plant.h"

namespace plantsim_python {
namespace {

using plantsim::Plant;

// These three only translate a key into a number. The setters below call them before exclusive(),
// so a key that is not in the table raises at once, without waiting for a plant that another
// thread is stepping.
int meas_number(const NumberOrKey& k) { return number_of(k, plantsim::NameTable::measurement); }
int valve_number(const NumberOrKey& k) { return number_of(k, plantsim::NameTable::valve); }
int flag_number(const NumberOrKey& k) { return number_of(k, plantsim::NameTable::disturbance); }

// A copy taken between another thread's steps, never in the middle of one.
Plant copy_between_steps(const Plant& p) {
  // The local plant is built before the claim and only the assignment runs inside it. No other
  // thread can see the local one yet, so p alone has to be held. The copy, __copy__ and
  // __deepcopy__ methods all end here.
  Plant out;
  exclusive({&p}, [&] { out = p; });
  return out;
}

// Registers the two result types that Plant hands out through trip and report. Both properties
// return copies, so an object kept in Python goes on describing the evaluation it was taken after,
// while the plant steps on.
void bind_status(py::module_& m) {
  py::class_<plantsim::TripStatus>(m, "TripStatus",
                                   "Whether and when the plant crossed an operating limit.")
      .def_readonly("limits", &plantsim::TripStatus::limits,
                    "bit k-1 set: limit k crossed in the last evaluation")
      .def_readonly("tripped", &plantsim::TripStatus::tripped,
                    "a limit was crossed in some evaluation since start()")
      .def_readonly("first_time", &plantsim::TripStatus::first_time,
                    "h, time of the first evaluation that crossed a limit (when tripped)")
      .def_readonly("first_limits", &plantsim::TripStatus::first_limits,
                    "limits crossed in that first evaluation, as bits")
      .def_property_readonly("first_limit", &plantsim::TripStatus::first_limit,
                             "lowest-numbered limit (1..8) of the first crossing; 0 if none")
      .def("crossed", [](const plantsim::TripStatus& t, int k) {
             // Throws for a number outside the table, before the bit is tested. Limit k sits in
             // bit k-1, so limit 3 is the bit of value 4 in limits.
             plantsim::limit(k);  // range check
             return t.crossed(k);
           }, py::arg("limit"), "whether limit k (1..8) was crossed in the last evaluation")
      .def("__repr__", [](const plantsim::TripStatus& t) {
        // The time goes through a Python float so that it prints as Python prints floats, 0.0 for
        // zero, where std::to_string would give 0.000000.
        return "TripStatus(tripped=" + std::string(t.tripped ? "True" : "False") +
               ", first_time=" + std::string(py::str(py::float_(t.first_time))) +
               ", first_limit=" + std::to_string(t.first_limit()) + ")";
      });

  py::class_<plantsim::EvaluationReport>(m, "EvaluationReport",
                                         "What the last evaluation reported besides derivatives.")
      .def_readonly("limits", &plantsim::EvaluationReport::limits, "bit k-1: limit k crossed")
      .def_property_readonly("clean_meas", [](const plantsim::EvaluationReport& r) {
        // Taken from the report's own storage, which is itself a copy of the plant's, so the array
        // is independent of later steps.
        return copy_of(r.clean_meas.data(), plantsim::kContinuousMeas);
      }, "measurements 1-22 before their noise (copy; index 0 is measurement 1)")
      .def_property_readonly("walks", [](const plantsim::EvaluationReport& r) {
        return copy_of(r.walks.data(), plantsim::kWalkCount);
      }, "the 12 random-walk process values (copy; index 0 is walk 1)");
}

}  // namespace

void bind_plant(py::module_& m) {
  // The status types come first because the trip and report properties of Plant return them.
  bind_status(m);
  using plantsim::kMeasCount;
  using plantsim::kPackedCount;
  using plantsim::kStateCount;
  using plantsim::kValveCount;

  py::class_<Plant>(m, "Plant", R"(One plant, at the base case at time 0.

Vectors are numpy arrays indexed from 0: plant.meas[6] is measurement 7.
Methods that take a measurement, valve or disturbance take its 1-based
number from the names table or its key ("reactor_pressure").)")
      .def(py::init<int>(), py::arg("state_count") = kStateCount,
           "state_count (0..50): how many of the 50 states each step integrates")
      .def("start", [](Plant& p) { exclusive({&p}, [&p] { p.start(); }); },
           "back to the base case at time 0, as a new plant")
      .def("step", [](Plant& p, long n) {
             // The mv view is writable: a NaN put there would reach the valves
             // unchecked. Refuse it before anything moves, as set_mv does.
             check_commands(p, "");
             // The chunk reports every step as taken, so step_in_hours never ends early here: a
             // trip does not stop this method, and the caller has to look at trip. A negative n
             // reaches p.step unchanged, with the GIL still held and no claim made; n = 0 claims
             // the plant and steps nothing.
             step_in_hours(n, {&p}, [&p](long k) {
               p.step(k);
               return k;
             });
           },
           py::arg("n") = 1,
           "n (>= 0) Euler steps of one second each. Other Python threads run meanwhile; one that "
           "steps this plant too waits for this call. Ctrl-C stops it within a simulated hour, "
           "at the last whole step. A non-finite valve command in mv raises ValueError and nothing changes.")
      .def_property("time", &Plant::time, [](Plant& p, double h) { exclusive({&p}, [&] { p.set_time(h); }); },
                    "model time, h")
      .def_property_readonly("state_count", &Plant::state_count)
      .def_property_readonly("state", [](py::object self) {
        // The getter takes the Python object and not a Plant reference because view() needs it
        // beside the pointer: the array shows memory inside the plant, which must live as long as
        // the array does. The last argument, false, makes the view read-only; deriv and meas work
        // the same way.
        return view(self.cast<const Plant&>().state().data(), kStateCount, self, false);
      }, "the 50 states in model units (read-only view)")
      .def_property_readonly("deriv", [](py::object self) {
        return view(self.cast<const Plant&>().deriv().data(), kStateCount, self, false);
      }, "derivatives of the last evaluation, per hour (read-only view)")
      .def_property_readonly("meas", [](py::object self) {
        return view(self.cast<const Plant&>().meas().data(), kMeasCount, self, false);
      }, "the 41 measurements in engineering units (read-only view)")
      .def_property("mv", [](py::object self) {
        // The one view made writable. What Python writes through it goes straight into the plant's
        // commands without passing set_mv, which is why step runs check_commands first. Index 0 is
        // valve 1.
        return view(self.cast<Plant&>().mv().data(), kValveCount, self, true);
      }, [](Plant& p, py::handle values) {
        const auto v = exact_vector(values, kValveCount, "mv");
        // Without this separate pass, a NaN for valve 5 would be found only after valves 1 to 4
        // had been changed.
        for (int k = 1; k <= kValveCount; ++k)  // all checked before any is written
          if (!std::isfinite(v.at(k - 1)))
            throw py::value_error("mv: valve " + std::to_string(k) +
                                  " command is not a finite number of percent");
        // The twelve writes share one claim, so another thread that steps this plant sees either
        // all the old commands or all the new ones from this assignment.
        exclusive({&p}, [&] {
          for (int k = 1; k <= kValveCount; ++k) p.set_mv(k, v.at(k - 1));
        });
      }, "the 12 valve commands in percent (writable view; assigning checks 12 finite values)")
      .def_property_readonly("packed", [](py::object self) {
        // The view follows the plant as the other views do: from now on
        // every step of this plant remakes its packed state.
        Plant& p = self.cast<Plant&>();
        // Only the raw pointer leaves the claim. The numpy array has to be made after exclusive()
        // returns, because that call runs its function without the GIL and creating a Python
        // object needs it.
        const double* packed = nullptr;
        exclusive({&p}, [&] {
          p.follow_packed();
          packed = p.packed().data();
        });
        return view(packed, kPackedCount, self, false);
      }, "the 869-value packed persistent state (read-only view)")
      .def("set_packed", [](Plant& p, py::handle values) {
        // The Python values are turned into a C++ vector while the GIL is still held; the function
        // passed to exclusive() may then use only that vector.
        const auto v = exact_vector(values, kPackedCount, "packed state");
        exclusive({&p}, [&] { p.set_packed(v.data(), std::size_t(kPackedCount)); });
      }, py::arg("values"), "replace the packed state by 869 values; the time stays")
      .def("meas_by_key", [](const Plant& p, const NumberOrKey& k) { return p.meas(meas_number(k)); },
           py::arg("key"), "one measurement by key or 1-based number")
      .def("mv_by_key", [](const Plant& p, const NumberOrKey& k) { return p.mv(valve_number(k)); },
           py::arg("key"), "one valve command by key or 1-based number")
      .def("set_mv", [](Plant& p, const NumberOrKey& k, double percent) {
        // The key is looked up before the claim. If set_mv refuses the value, its exception leaves
        // through exclusive(), which drops the claim and takes the GIL back before the error is
        // translated for Python.
        const int valve = valve_number(k);
        exclusive({&p}, [&] { p.set_mv(valve, percent); });
      }, py::arg("valve"), py::arg("percent"), "set one valve command (finite, percent)")
      .def("valve_position", [](const Plant& p, const NumberOrKey& k) {
        return p.valve_position(valve_number(k));
      }, py::arg("valve"), "position of a valve, percent")
      .def("set_disturbance", [](Plant& p, const NumberOrKey& k, bool on) {
        // The flag is switched between two steps, never within one. Since on defaults to true,
        // giving the flag alone switches the disturbance on.
        const int flag = flag_number(k);
        exclusive({&p}, [&] { p.set_disturbance(flag, on); });
      }, py::arg("flag"), py::arg("on") = true, "switch disturbance flag 1..20 on or off")
      .def("disturbance", [](const Plant& p, const NumberOrKey& k) {
        return p.disturbance(flag_number(k));
      }, py::arg("flag"), "whether disturbance flag 1..20 is on")
      .def_property("seed", [](const Plant& p) {
             return std::uint32_t(p.seed());  // a whole number in 1..4294967295: the conversion is exact
           }, [](Plant& p, double seed) { exclusive({&p}, [&] { p.set_seed(seed); }); },
                    "generator seed, a whole number 1..4294967295 (set after start(), before stepping)")
      .def_property("options", [](const Plant& p) { return plantsim::PlantOptions(p.options()); },
                    &Plant::set_options,
                    "intensities, noise scales and random streams (a copy; assign a PlantOptions)")
      .def_property_readonly("noise_state", &Plant::noise_state,
                             "state of the noise generator (split streams), a whole number < 2^32")
      .def_property_readonly("trip", &Plant::trip, py::return_value_policy::copy,
                             "trip status as of the last evaluation (a copy)")
      .def_property_readonly("report", &Plant::report, py::return_value_policy::copy,
                             "clean measurements and walk values of the last evaluation (a copy)")
      .def("copy", &copy_between_steps,
           "an independent snapshot that continues exactly as this plant would")
      .def("__copy__", &copy_between_steps)
      .def("__deepcopy__", [](const Plant& p, py::dict) { return copy_between_steps(p); }, py::arg("memo"))
      .def("__repr__", [](const Plant& p) {
        // Formats the time as a Python float, as TripStatus does, and adds the trip note only once
        // some evaluation has crossed a limit.
        return "<plantsim.Plant time=" + std::string(py::str(py::float_(p.time()))) + " h" +
               (p.trip().tripped ? ", tripped" : "") + ">";
      });
}

}  // namespace plantsim_python
