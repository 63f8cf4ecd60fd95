// plantsim.Session: the library's live session (plantsim/session.h) — a
// plant with the base controller or none, changes now or at a later step,
// the event log with its dropped count, snapshots and the trip rule — with
// its long calls answered as a Plant's are: the GIL released, threads
// taking turns, Ctrl-C at whole simulated hours.
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "bindings.h"
#include "keys.h"
#include "long_calls.h"
#include "plantsim/controller_variant.h"
#include "plantsim/session.h"

namespace plantsim_python {
namespace {

using plantsim::ChangeKind;
using plantsim::Session;

// Turns Python arguments into the library's change, seed and controller values, then runs the
// session call on them. The helpers here read the Python objects and raise on a wrong one; the
// lambdas in bind_session call them first and only then enter exclusive, so a refused argument
// costs no turn and leaves the session alone. Stepping takes its own way through step_whole, which
// joins the reports of several pieces into one. Readings that hold lists or whole objects are
// copied inside the turn and converted to Python after it. This array holds the kinds a caller may
// ask for, and kind_of searches it.
constexpr ChangeKind kKinds[] = {ChangeKind::fault, ChangeKind::setpoint, ChangeKind::valve,
                                 ChangeKind::loop_mode};

// Compares with the library's own names, so the spelling accepted here is the one the log and the
// pending changes show. The match is exact, case included. A kind missing from kKinds is refused
// even when the library has a name for it.
ChangeKind kind_of(const std::string& name) {
  for (ChangeKind k : kKinds)
    if (name == plantsim::change_kind_name(k)) return k;
  throw py::value_error("change kind '" + name + "': expected fault, setpoint, valve or loop_mode");
}

// The table whose numbers and keys name a change's item.
plantsim::NameTable table_of(ChangeKind k) {
  // No default case: a compiler that warns of unhandled enumerators then points here when a kind
  // is added. A new kind that callers may use needs its entry in kKinds as well as a table here.
  switch (k) {
    case ChangeKind::fault: return plantsim::NameTable::disturbance;
    case ChangeKind::setpoint: return plantsim::NameTable::setpoint;
    case ChangeKind::valve: return plantsim::NameTable::valve;
    case ChangeKind::loop_mode: return plantsim::NameTable::loop;
    case ChangeKind::alarm:        // the session logs these itself:
    case ChangeKind::acknowledge:  // kind_of never gives them
      break;
  }
  throw py::value_error(std::string("change kind '") + plantsim::change_kind_name(k) +
                        "': expected fault, setpoint, valve or loop_mode");
}

plantsim::Change change_of(long step, const std::string& kind, const NumberOrKey& item, double value,
                           const std::string& source) {
  plantsim::Change c;
  c.step = step;
  c.kind = kind_of(kind);
  // The kind must be set before this line, because it picks the table the item is looked up in:
  // item 3 is valve 3 under the kind valve and setpoint 3 under setpoint.
  c.item = number_of(item, table_of(c.kind));
  c.value = value;
  c.source = source;
  return c;
}

// A controller variant given as None (the base design), a text
// 'LOOP.PARAMETER=VALUE,...', a dict or a plantsim.Controller: the latter
// two through the Controller binding, whose settings text is the variant.
plantsim::ControllerVariant variant_of(const py::module_& m, const py::object& controller) {
  plantsim::ControllerVariant v;
  // None gives the variant as default constructed, without passing through the settings text or
  // its check.
  if (controller.is_none()) return v;
  std::string text;
  // Every form ends as one settings text, so there is a single parser to keep right. A dict is
  // first made into a Controller, whose constructor judges its keys and values. The Controller
  // class is looked up in the module when a session is made, not while bindings are registered, so
  // it only has to be in the module by then.
  if (py::isinstance<py::str>(controller))
    text = controller.cast<std::string>();
  else if (py::isinstance(controller, m.attr("Controller")))
    text = controller.attr("settings").cast<std::string>();
  else if (py::isinstance<py::dict>(controller))
    text = m.attr("Controller")(controller).attr("settings").cast<std::string>();
  else
    throw py::type_error("Session: controller: expected None, a plantsim.Controller, a text "
                         "'LOOP.PARAMETER=VALUE,...' or a dict {'LOOP.PARAMETER': value}, got " +
                         std::string(py::str(controller.get_type().attr("__name__"))));
  // Two stages: the text is read into the variant, then the variant is checked as a whole before
  // any session is built from it.
  plantsim::set_controller_settings(v, text);
  plantsim::check_controller_variant(v);
  return v;
}

// A session's seed: None (the base case's) or 1..4294967295.
std::optional<std::uint32_t> seed_of(const py::object& seed) {
  // An empty optional leaves the choice of seed to the session, so no number has to be reserved to
  // mean the base case.
  if (seed.is_none()) return std::nullopt;
  // In Python bool is a subclass of int, so without the second test True would pass as seed 1.
  if (!py::isinstance<py::int_>(seed) || py::isinstance<py::bool_>(seed))
    throw py::type_error("Session: seed: expected None or an integer 1..4294967295");
  // Kept in 64 bits until the range is checked: narrowed first, 4294967297 would wrap to 1 and be
  // taken as a good seed.
  const long long s = seed.cast<long long>();
  if (s < 1 || s > 4294967295LL)
    throw py::value_error("Session: seed " + std::to_string(s) + " is outside 1..4294967295");
  return std::uint32_t(s);
}

// step(n) in pieces of at most an hour, so that Ctrl-C is answered: the
// pieces' reports as one (steps summed, the trip or failure of any piece).
plantsim::StepReport step_whole(Session& s, long steps) {
  // Each piece overwrites this report, so at the end it holds the last piece's view of the plant.
  // What must cover the whole call, the steps and the two "now" flags, is gathered beside it and
  // put back after the loop.
  plantsim::StepReport all;
  bool tripped_now = false;
  bool failed_now = false;
  // The lambda returns the steps the piece really took, which a trip can make fewer than k. If two
  // pieces reported 3600 and 200 steps, the report would hold 200 here and done 3800.
  const long done = step_in_hours(steps, {&s}, [&](long k) {
    all = s.step(k);
    // Or-ed, since a later piece's report would otherwise wipe out a trip that happened in an
    // earlier one.
    tripped_now = tripped_now || all.tripped_now;
    failed_now = failed_now || all.failed_now;
    return all.steps;
  });
  all.steps = done;
  all.tripped_now = tripped_now;
  all.failed_now = failed_now;
  // Raised after the loop, so the steps already taken stay in the session and only the report is
  // lost to the caller.
  if (all.failed) {
    throw RunFailed(failed_reading_text("Session.step", s.plant(), all.failed_meas, "reset() starts again"));
  }
  return all;
}

// None of these classes has a constructor for Python: the objects come out of a Session, and their
// fields are read-only.
void bind_records(py::module_& m) {
  // The failure fields are left out because step_whole raises when failed is set, so a report that
  // reaches Python never carries it.
  py::class_<plantsim::StepReport>(m, "StepReport", "How a call to Session.step ended.")
      .def_readonly("steps", &plantsim::StepReport::steps, "steps taken by this call")
      .def_readonly("tripped", &plantsim::StepReport::tripped,
                    "the plant has crossed an operating limit (in this call or before)")
      .def_readonly("tripped_now", &plantsim::StepReport::tripped_now, "the trip happened in this call")
      .def("__repr__", [](const plantsim::StepReport& r) {
        // Spells the flags as Python does, True and False, where std::to_string would give 1 and
        // 0.
        return "StepReport(steps=" + std::to_string(r.steps) + ", tripped=" + (r.tripped ? "True" : "False") +
               ", tripped_now=" + (r.tripped_now ? "True" : "False") + ")";
      });
  py::class_<plantsim::LogEntry>(m, "LogEntry", "A change that took effect, as the session's log keeps it.")
      .def_readonly("time_h", &plantsim::LogEntry::time_h, "h, plant time when it took effect")
      .def_readonly("step", &plantsim::LogEntry::step, "steps since the start when it took effect")
      .def_readonly("source", &plantsim::LogEntry::source, "who asked")
      .def_property_readonly("kind", [](const plantsim::LogEntry& e) { return plantsim::change_kind_name(e.kind); },
                             "fault, setpoint, valve or loop_mode")
      .def_readonly("item", &plantsim::LogEntry::item, "1-based number in the kind's table")
      .def_readonly("old_value", &plantsim::LogEntry::old_value, "before, in the kind's unit")
      .def_readonly("new_value", &plantsim::LogEntry::new_value, "after");
  py::class_<plantsim::Change>(m, "Change", "A change waiting for its step.")
      .def_readonly("step", &plantsim::Change::step, "applied after this many steps since the start")
      .def_property_readonly("kind", [](const plantsim::Change& c) { return plantsim::change_kind_name(c.kind); })
      .def_readonly("item", &plantsim::Change::item, "1-based")
      .def_readonly("value", &plantsim::Change::value)
      .def_readonly("source", &plantsim::Change::source);
  // The lists are converted afresh at each read, so editing one in Python does not change the
  // snapshot. Both copy methods use the C++ copy constructor, and deepcopy has no use for its
  // memo.
  py::class_<plantsim::SessionSnapshot>(m, "SessionSnapshot",
                                        "A whole session as plain data (Session.snapshot(), Session.restore()).")
      .def_readonly("steps", &plantsim::SessionSnapshot::steps, "steps since the start")
      .def_readonly("pending", &plantsim::SessionSnapshot::pending, "changes waiting, by step")
      .def_readonly("log", &plantsim::SessionSnapshot::log, "the entries the session kept, oldest first")
      .def_readonly("log_dropped", &plantsim::SessionSnapshot::log_dropped,
                    "entries dropped before the first kept")
      .def("__copy__", [](const plantsim::SessionSnapshot& s) { return plantsim::SessionSnapshot(s); })
      .def("__deepcopy__", [](const plantsim::SessionSnapshot& s, py::dict) { return plantsim::SessionSnapshot(s); },
           py::arg("memo"));
}

}  // namespace

void bind_session(py::module_& m) {
  // The records come first so that the signatures pybind11 writes into the Session docstrings show
  // their Python names rather than C++ ones.
  bind_records(m);
  py::class_<Session>(m, "Session", R"(A live plant: the base controller or none, changes now or at a later
step, an event log and one trip rule, as the console and the server run it.

Items are given by their 1-based number or key, as for Plant and Controller.
A change made now acts from the next step; a change scheduled at step n acts
after n steps since the start. After a trip no step is taken until reset().)")
      .def(py::init([m](bool closed_loop, const py::object& seed, const py::object& controller,
                        const std::optional<plantsim::PlantOptions>& options) {
             // Starts from the library's default options; the plant's options are replaced only
             // when the caller gives some. The module is captured by value because variant_of
             // needs it at each construction, long after bind_session has returned.
             plantsim::SessionOptions o;
             o.closed_loop = closed_loop;
             o.seed = seed_of(seed);
             o.controller = variant_of(m, controller);
             if (options) o.plant = *options;
             return Session(o);
           }), py::arg("closed_loop") = true, py::arg("seed") = py::none(), py::arg("controller") = py::none(),
           py::arg("options") = py::none(),
           "closed_loop False: no controller, valve commands held; seed None: the base case's; controller: a "
           "variant as Controller() takes it (closed loop); options: a PlantOptions")
      .def("reset", [](Session& s, const py::object& seed) {
             // None here means keep the present options, seed included, unlike in the constructor.
             // A new seed goes into a copy of those options, so loop, controller and plant
             // settings survive the reset.
             std::optional<plantsim::SessionOptions> o;
             if (!seed.is_none()) {
               o = s.options();
               o->seed = seed_of(seed);
             }
             exclusive({&s}, [&] { o ? s.reset(*o) : s.reset(); });
           }, py::arg("seed") = py::none(),
           "back to the start (a new seed may be given): no changes pending, the log emptied")
      .def("step", &step_whole, py::arg("steps"),
           "up to steps (>= 0) steps under the trip rule; returns a StepReport. RunFailedError when a "
           "reading is not finite. Waits while another thread steps or changes the session; Ctrl-C stops it "
           "within a simulated hour, at the last whole step")
      .def("set_fault", [](Session& s, const NumberOrKey& flag, bool on, const std::string& source) {
             // The key is resolved before the turn is taken, here and in the setters below, so a
             // wrong name raises without waiting for another thread's steps.
             const int k = number_of(flag, plantsim::NameTable::disturbance);
             exclusive({&s}, [&] { s.set_fault(k, on, source); });
           }, py::arg("flag"), py::arg("on") = true, py::arg("source") = "python")
      .def("set_setpoint", [](Session& s, const NumberOrKey& k, double value, const std::string& source) {
             const int n = number_of(k, plantsim::NameTable::setpoint);
             exclusive({&s}, [&] { s.set_setpoint(n, value, source); });
           }, py::arg("setpoint"), py::arg("value"), py::arg("source") = "python", "closed loop only")
      .def("set_valve", [](Session& s, const NumberOrKey& k, double percent, const std::string& source) {
             const int n = number_of(k, plantsim::NameTable::valve);
             exclusive({&s}, [&] { s.set_valve(n, percent, source); });
           }, py::arg("valve"), py::arg("percent"), py::arg("source") = "python",
           "0..100; closed loop: puts the loop that writes it in manual")
      .def("set_loop_mode", [](Session& s, const NumberOrKey& k, bool manual, const std::string& source) {
             const int n = number_of(k, plantsim::NameTable::loop);
             exclusive({&s}, [&] { s.set_loop_mode(n, manual, source); });
           }, py::arg("loop"), py::arg("manual") = true, py::arg("source") = "python", "closed loop only")
      .def("set_plant_options", [](Session& s, const plantsim::PlantOptions& o) {
             exclusive({&s}, [&] { s.set_plant_options(o); });
           }, py::arg("options"), "acting from the next step and kept for the next reset")
      .def("schedule", [](Session& s, long step, const std::string& kind, const NumberOrKey& item, double value,
                          const std::string& source) {
             // Built whole before the turn; whether the step is still ahead is for the session to
             // judge, inside it.
             const plantsim::Change c = change_of(step, kind, item, value, source);
             exclusive({&s}, [&] { s.schedule(c); });
           }, py::arg("step"), py::arg("kind"), py::arg("item"), py::arg("value"), py::arg("source") = "python",
           "a change at step >= steps: kind fault (value 1 on, 0 off), setpoint, valve (percent) or loop_mode "
           "(1 manual, 0 automatic)")
      .def("check", [](const Session& s, const std::string& kind, const NumberOrKey& item, double value) {
             // Uses the same change_of as schedule, so a wrong kind or item raises the same error.
             // The caller gives no step, and 0 fills its place.
             s.check(change_of(0, kind, item, value, ""));
           }, py::arg("kind"), py::arg("item"), py::arg("value"),
           "raise ValueError as set_ or schedule would, changing nothing")
      .def_property_readonly("plant", [](const Session& s) {
             // Copied within the turn, so no half-finished step is seen. The plant returned is the
             // caller's own: stepping or changing it does not touch the session.
             plantsim::Plant p;
             exclusive({&s}, [&] { p = s.plant(); });
             return p;
           }, "a copy of the plant taken between steps")
      .def_property_readonly("closed_loop", &Session::closed_loop)
      .def_property_readonly("steps", &Session::steps, "steps since the last start")
      .def_property_readonly("time", &Session::time, "h")
      .def_property_readonly("tripped", &Session::tripped)
      .def_property_readonly("failed_reading", &Session::failed_reading,
                             "the lowest measurement that is not finite, 0 while every one is")
      .def_property_readonly("log", [](const Session& s) {
             std::vector<plantsim::LogEntry> out;
             // Only the C++ copy is made inside the turn; the Python list is built when the lambda
             // returns. With 3 entries dropped and 10 kept, this gives 10 and log_count gives 13.
             exclusive({&s}, [&] { out.assign(s.log().begin(), s.log().end()); });
             return out;
           }, "the event log (a copy): its last entries, oldest first")
      .def_property_readonly("log_dropped", &Session::log_dropped, "entries dropped from the log since the start")
      .def_property_readonly("log_count", &Session::log_count, "entries since the start, dropped ones included")
      .def_property_readonly("pending", [](const Session& s) {
             std::vector<plantsim::Change> out;
             exclusive({&s}, [&] { out = s.pending(); });
             return out;
           }, "the changes waiting, by step (a copy)")
      .def("snapshot", [](const Session& s) {
             plantsim::SessionSnapshot out;
             exclusive({&s}, [&] { out = s.snapshot(); });
             return out;
           }, "the whole session as plain data")
      .def("restore", [](Session& s, const plantsim::SessionSnapshot& snap) {
             // The snapshot is only read, so the same one can be restored as often as wanted.
             exclusive({&s}, [&] { s.restore(snap); });
           }, py::arg("snapshot"), "back to a snapshot; checked first, nothing changes when it is wrong");
  // The most entries the log holds; a script that reads the log less often than this many changes
  // will find log_dropped growing.
  m.attr("SESSION_LOG_KEPT") = plantsim::kLogKept;
}

}  // namespace plantsim_python
