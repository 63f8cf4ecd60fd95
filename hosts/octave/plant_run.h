// plantcontrol's 'plant' and 'advance': a plant with its options and its
// controller, held by the host as one struct and advanced by the library's
// step loop (advance in session.h), for a loop of one's own that needs
// what plantstep's packed state does not carry (intensities, noise scales,
// split random streams).
//
//   plant = plantcontrol('plant', options)
//   [plant, trip] = plantcontrol('advance', plant, n[, changes])
//
// The struct carries everything the plant and the controller take from one
// call to the next (a PlantSnapshot, the packed controller, the steps since
// the start), so the plug-in keeps nothing between calls. Every C++ object
// lives inside one function that returns the refusal instead of raising it:
// a host error does not return, and no destructor may be skipped.
#pragma once

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_args.h"
#include "plantsim/control.h"
#include "plantsim/names.h"
#include "plantsim/plant.h"
#include "plantsim/scenario_input.h"
#include "plantsim/session.h"

namespace plant_run {

// A refusal kept until every C++ object of the call is gone.
struct Refusal {
  char mnemonic[24];
  char message[900];
};

// A bad input: the host error's mnemonic and message.
struct BadInput : std::invalid_argument {
  BadInput(const char* m, const std::string& what) : std::invalid_argument(what), mnemonic(m) {}
  const char* mnemonic;
};

// The fields of the plant struct, in this order.
constexpr const char* kPlantFields[] = {"time", "state", "deriv", "meas", "mv", "packed", "ctrl",
                                        "steps", "noise_state", "trip", "options"};
constexpr const char* kTripFields[] = {"tripped", "time", "first_limits", "limits"};
constexpr const char* kOptionFields[] = {"intensity", "meas_noise", "analyzer_noise", "streams", "noise_seed"};
// The fields of 'plant''s options: the plant options as text, then these.
constexpr const char* kStartFields = "seed, open_loop, intensity, meas_noise, analyzer_noise, streams, noise_seed";

constexpr plantsim::PlantOptionText kTextOptions[] = {
    plantsim::PlantOptionText::intensity, plantsim::PlantOptionText::meas_noise,
    plantsim::PlantOptionText::analyzer_noise, plantsim::PlantOptionText::streams,
    plantsim::PlantOptionText::noise_seed};

inline bool is_real(const mxArray* a) {
  return a != nullptr && mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

inline std::string text_of(const mxArray* a) {
  char* c = mxArrayToString(a);
  std::string t = c != nullptr ? c : "";
  mxFree(c);
  return t;
}

// Field `name` of struct s: n finite doubles (n 0: any number of them).
inline std::vector<double> numbers(const mxArray* s, const char* name, std::size_t n, const char* where) {
  const mxArray* a = mxGetField(s, 0, name);
  if (!is_real(a) || (n != 0 && mxGetNumberOfElements(a) != n))
    throw BadInput("badPlant", std::string(where) + "." + name + " must be a real double array of " +
                                   (n ? std::to_string(n) : std::string("any number of")) +
                                   " elements, as plantcontrol('plant') made it");
  const double* d = gateway::host_doubles(a);
  std::vector<double> v(d, d + mxGetNumberOfElements(a));
  for (double x : v)
    if (!(x - x == 0.0)) throw BadInput("badPlant", std::string(where) + "." + name + " holds a value that is not finite");
  return v;
}

inline double number(const mxArray* s, const char* name, const char* where) {
  return numbers(s, name, 1, where)[0];
}

// Limit numbers 1..8 of a mask, as a row; and back.
inline mxArray* limit_row(std::uint32_t mask) {
  std::vector<double> k;
  for (int i = 1; i <= plantsim::kLimitCount; ++i)
    if ((mask >> (i - 1)) & 1u) k.push_back(i);
  mxArray* a = mxCreateDoubleMatrix(1, k.size(), mxREAL);
  for (std::size_t i = 0; i < k.size(); ++i) gateway::host_doubles(a)[i] = k[i];
  return a;
}
inline std::uint32_t limit_mask(const std::vector<double>& row) {
  std::uint32_t m = 0;
  for (double k : row) {
    if (!(k >= 1 && k <= plantsim::kLimitCount) || k != double(int(k)))
      throw BadInput("badPlant", "plant.trip limits must be limit numbers 1 to 8");
    m |= 1u << (int(k) - 1);
  }
  return m;
}

// The plant and its controller as the library holds them during one call.
struct Held {
  plantsim::Plant plant;
  std::vector<double> ctrl;  // the packed controller; empty in open loop
  std::int64_t steps = 0;    // since the start
};

inline mxArray* column(const double* v, std::size_t n) { return gateway::new_column(v, n); }

inline mxArray* options_struct(const plantsim::PlantOptions& o) {
  mxArray* s = mxCreateStructMatrix(1, 1, 5, const_cast<const char**>(kOptionFields));
  mxArray* k = mxCreateDoubleMatrix(1, plantsim::kFlagCount, mxREAL);
  for (int f = 1; f <= plantsim::kFlagCount; ++f) gateway::host_doubles(k)[f - 1] = o.intensity[f];
  mxSetField(s, 0, "intensity", k);
  mxSetField(s, 0, "meas_noise", mxCreateDoubleScalar(o.meas_noise_scale));
  mxSetField(s, 0, "analyzer_noise", mxCreateDoubleScalar(o.analyzer_noise_scale));
  mxSetField(s, 0, "streams", mxCreateString(plantsim::random_streams_name(o.streams)));
  mxSetField(s, 0, "noise_seed", mxCreateDoubleScalar(double(o.noise_seed)));
  return s;
}

inline plantsim::PlantOptions options_of(const mxArray* s) {
  if (s == nullptr || !mxIsStruct(s) || mxGetNumberOfElements(s) != 1)
    throw BadInput("badPlant", "plant.options must be the struct plantcontrol('plant') made");
  plantsim::PlantOptions o;
  const std::vector<double> k = numbers(s, "intensity", plantsim::kFlagCount, "plant.options");
  for (int f = 1; f <= plantsim::kFlagCount; ++f) o.intensity[f] = k[std::size_t(f - 1)];
  o.meas_noise_scale = number(s, "meas_noise", "plant.options");
  o.analyzer_noise_scale = number(s, "analyzer_noise", "plant.options");
  const mxArray* streams = mxGetField(s, 0, "streams");
  if (streams == nullptr || !mxIsChar(streams)) throw BadInput("badPlant", "plant.options.streams must be 'single' or 'split'");
  o.streams = plantsim::random_streams_from_name(text_of(streams), "plant.options.streams");
  const double seed = number(s, "noise_seed", "plant.options");
  plantsim::check_seed(seed, "plant.options.noise_seed");
  o.noise_seed = std::uint32_t(seed);
  plantsim::check_plant_options(o);
  return o;
}

inline mxArray* plant_struct(const Held& h) {
  const plantsim::PlantSnapshot s = h.plant.snapshot();
  mxArray* out = mxCreateStructMatrix(1, 1, 11, const_cast<const char**>(kPlantFields));
  mxSetField(out, 0, "time", mxCreateDoubleScalar(s.time_h));
  mxSetField(out, 0, "state", column(s.state.v, plantsim::kStateCount));
  mxSetField(out, 0, "deriv", column(h.plant.deriv().v, plantsim::kStateCount));
  mxSetField(out, 0, "meas", column(s.meas.v, plantsim::kMeasCount));
  mxSetField(out, 0, "mv", column(s.mv.v, plantsim::kValveCount));
  mxSetField(out, 0, "packed", column(s.packed.v, plantsim::kPackedCount));
  mxSetField(out, 0, "ctrl", h.ctrl.empty() ? mxCreateDoubleMatrix(0, 0, mxREAL) : column(h.ctrl.data(), h.ctrl.size()));
  mxSetField(out, 0, "steps", mxCreateDoubleScalar(double(h.steps)));
  mxSetField(out, 0, "noise_state", mxCreateDoubleScalar(s.noise_state));
  mxArray* trip = mxCreateStructMatrix(1, 1, 4, const_cast<const char**>(kTripFields));
  mxSetField(trip, 0, "tripped", mxCreateLogicalScalar(s.trip.tripped));
  mxSetField(trip, 0, "time", mxCreateDoubleScalar(s.trip.first_time));
  mxSetField(trip, 0, "first_limits", limit_row(s.trip.first_limits));
  mxSetField(trip, 0, "limits", limit_row(s.trip.limits));
  mxSetField(out, 0, "trip", trip);
  mxSetField(out, 0, "options", options_struct(s.options));
  return out;
}

// Input 2 of 'advance': the struct back into a plant (the library's
// restore checks it) and its controller.
inline void read_plant(const mxArray* in, Held& h) {
  if (in == nullptr || !mxIsStruct(in) || mxGetNumberOfElements(in) != 1)
    throw BadInput("badPlant", "input 2 (plant) must be the 1x1 struct plantcontrol('plant') or 'advance' returned");
  plantsim::PlantSnapshot s;
  s.time_h = number(in, "time", "plant");
  const auto copy = [&](const char* name, double* to, std::size_t n) {
    const std::vector<double> v = numbers(in, name, n, "plant");
    std::memcpy(to, v.data(), n * sizeof(double));
  };
  copy("state", s.state.v, plantsim::kStateCount);
  copy("meas", s.meas.v, plantsim::kMeasCount);
  copy("mv", s.mv.v, plantsim::kValveCount);
  copy("packed", s.packed.v, plantsim::kPackedCount);
  s.noise_state = number(in, "noise_state", "plant");
  const mxArray* trip = mxGetField(in, 0, "trip");
  if (trip == nullptr || !mxIsStruct(trip) || mxGetNumberOfElements(trip) != 1)
    throw BadInput("badPlant", "plant.trip must be the struct plantcontrol returned");
  const mxArray* tripped = mxGetField(trip, 0, "tripped");
  if (tripped == nullptr || mxGetNumberOfElements(tripped) != 1 || !(mxIsLogical(tripped) || is_real(tripped)))
    throw BadInput("badPlant", "plant.trip.tripped must be true or false");
  s.trip.tripped = mxIsLogical(tripped) ? mxGetLogicals(tripped)[0] : gateway::host_doubles(tripped)[0] != 0.0;
  s.trip.first_time = number(trip, "time", "plant.trip");
  s.trip.first_limits = limit_mask(numbers(trip, "first_limits", 0, "plant.trip"));
  s.trip.limits = limit_mask(numbers(trip, "limits", 0, "plant.trip"));
  s.options = options_of(mxGetField(in, 0, "options"));
  try {
    h.plant.restore(s);
  } catch (const std::invalid_argument& e) {
    throw BadInput("badPlant", std::string("input 2 (plant): ") + e.what());
  }
  const double steps = number(in, "steps", "plant");
  if (!(steps >= 0 && steps <= 9e15) || steps != double(std::int64_t(steps)))
    throw BadInput("badPlant", "plant.steps must be a whole number of steps, 0 or more");
  h.steps = std::int64_t(steps);
  const mxArray* ctrl = mxGetField(in, 0, "ctrl");
  if (ctrl != nullptr && mxIsEmpty(ctrl)) return;  // open loop
  h.ctrl = numbers(in, "ctrl", plantsim::kControllerPackedCount, "plant");
}

// The plant options among the fields of struct o, each a text or a cell
// array of texts, read onto options by the library as plantsim run reads
// its options; a refusal names the field and its text.
inline void read_option_texts(const mxArray* o, plantsim::PlantOptions& options) {
  for (plantsim::PlantOptionText t : kTextOptions) {
    const char* name = plantsim::plant_option_name(t);
    const mxArray* v = mxGetField(o, 0, name);
    if (v == nullptr) continue;
    std::vector<std::string> texts;
    if (mxIsChar(v) && (mxGetM(v) == 1 || mxIsEmpty(v))) {
      if (!mxIsEmpty(v)) texts.push_back(text_of(v));
    } else if (mxIsCell(v)) {
      for (std::size_t i = 0; i < mxGetNumberOfElements(v); ++i) {
        const mxArray* e = mxGetCell(v, i);
        if (e == nullptr || !mxIsChar(e)) throw BadInput(name, std::string(name) + " must be a text or a cell array of texts");
        texts.push_back(text_of(e));
      }
    } else {
      throw BadInput(name, std::string(name) + " must be a text or a cell array of texts");
    }
    for (const std::string& text : texts) {
      try {
        plantsim::set_plant_option(options, t, text);
      } catch (const std::invalid_argument& e) {
        throw BadInput(name, std::string(name) + " \"" + text + "\": " + e.what());
      }
    }
  }
}

// Input 1 of 'plant': what plantsim run takes as --seed, --open-loop and
// the plant options, the last read by the library as the command reads them.
inline void start_plant(const mxArray* o, Held& h) {
  if (o == nullptr || !mxIsStruct(o) || mxGetNumberOfElements(o) != 1)
    throw BadInput("badOptions", std::string("input 2 (options) must be a 1x1 struct with fields of ") + kStartFields);
  for (int f = 0; f < mxGetNumberOfFields(o); ++f) {
    const std::string name = mxGetFieldNameByNumber(o, f);
    if (name == "seed" || name == "open_loop") continue;
    bool known = false;
    for (plantsim::PlantOptionText t : kTextOptions) known = known || name == plantsim::plant_option_name(t);
    if (!known) throw BadInput("badOptions", "input 2 (options) has an unknown field '" + name + "'; allowed: " + kStartFields);
  }
  plantsim::PlantOptions options;
  read_option_texts(o, options);
  plantsim::SessionOptions so;
  so.plant = options;
  const mxArray* open_loop = mxGetField(o, 0, "open_loop");
  if (open_loop != nullptr) {
    const bool ok = mxGetNumberOfElements(open_loop) == 1 && (mxIsLogical(open_loop) || is_real(open_loop));
    const double v = !ok ? -1 : mxIsLogical(open_loop) ? double(mxGetLogicals(open_loop)[0]) : gateway::host_doubles(open_loop)[0];
    if (!(v == 0.0 || v == 1.0)) throw BadInput("openLoop", "open_loop must be true or false");
    so.closed_loop = v == 0.0;
  }
  const mxArray* seed = mxGetField(o, 0, "seed");
  if (seed != nullptr && !mxIsEmpty(seed)) {
    if (!is_real(seed) || mxGetNumberOfElements(seed) != 1) throw BadInput("seed", "seed must be a real double scalar");
    const double v = gateway::host_doubles(seed)[0];
    try {
      plantsim::check_seed(v, "seed");
    } catch (const std::invalid_argument& e) {
      throw BadInput("seed", e.what());
    }
    so.seed = std::uint32_t(v);
  }
  // The session's start is plantsim run's: options, start, seed, controller.
  const plantsim::Session session(so);
  h.plant = session.plant();
  if (const plantsim::Controller* c = session.controller()) {
    h.ctrl.resize(plantsim::kControllerPackedCount);
    plantsim::pack_controller(c->params(), c->state(), h.ctrl.data());
  }
}

// Input 4 of 'advance': rows [step index, kind, item, value] as
// plantcontrol('changes') returns them. Those of steps already taken are
// past and left out.
inline std::vector<plantsim::Change> changes_of(const mxArray* a, std::int64_t steps_before) {
  std::vector<plantsim::Change> list;
  if (a == nullptr || mxIsEmpty(a)) return list;
  if (!is_real(a) || mxGetN(a) != 4)
    throw BadInput("badChanges", "input 4 (changes) must be rows [step index, kind, item, value] "
                                 "as plantcontrol('changes') returns them");
  const double* m = gateway::host_doubles(a);
  const std::size_t rows = mxGetM(a);
  for (std::size_t i = 0; i < rows; ++i) {
    const double step = m[i], kind = m[i + rows], item = m[i + 2 * rows], value = m[i + 3 * rows];
    if (!(step >= 0 && step <= 9e15) || step != double(std::int64_t(step)) || !(kind >= 1 && kind <= 4) ||
        kind != double(int(kind)) || !(item >= 1 && item <= 100) || item != double(int(item)) || !(value - value == 0.0))
      throw BadInput("badChanges", "input 4 (changes) row " + std::to_string(i + 1) +
                                       " is not [step index >= 0, kind 1-4, item, finite value]");
    if (std::int64_t(step) < steps_before) continue;
    plantsim::Change c;
    c.step = long(step);
    c.kind = plantsim::ChangeKind(int(kind));
    c.item = int(item);
    c.value = value;
    c.source = "octave";
    list.push_back(c);
  }
  return list;
}

inline mxArray* trip_struct(const plantsim::StepReport& r, const plantsim::Plant& p) {
  const char* fields[] = {"tripped", "time", "limit", "limits", "value", "steps", "failed"};
  mxArray* t = mxCreateStructMatrix(1, 1, 7, fields);
  const plantsim::TripStatus& s = p.trip();
  mxSetField(t, 0, "tripped", mxCreateLogicalScalar(r.tripped));
  mxSetField(t, 0, "time", mxCreateDoubleScalar(s.tripped ? s.first_time : 0.0));
  mxSetField(t, 0, "limit", mxCreateDoubleScalar(s.tripped ? s.first_limit() : 0));
  mxSetField(t, 0, "limits", limit_row(s.tripped ? s.first_limits : 0u));
  // The tripping limit's quantity, read in the evaluation that crossed it:
  // the step that tripped is the last this call took.
  mxSetField(t, 0, "value", mxCreateDoubleScalar(r.tripped_now ? p.limit_value(s.first_limit()) : 0.0));
  mxSetField(t, 0, "steps", mxCreateDoubleScalar(double(r.steps)));
  mxSetField(t, 0, "failed", mxCreateLogicalScalar(r.failed));
  return t;
}

// Runs one command on the held plant; false with the refusal.
template <class Call>
bool run(Call call, Refusal& r) {
  try {
    call();
    return true;
  } catch (const BadInput& e) {
    std::snprintf(r.mnemonic, sizeof r.mnemonic, "%s", e.mnemonic);
    std::snprintf(r.message, sizeof r.message, "%s", e.what());
  } catch (const std::exception& e) {
    std::snprintf(r.mnemonic, sizeof r.mnemonic, "change");
    std::snprintf(r.message, sizeof r.message, "%s", e.what());
  }
  return false;
}

// plant = plantcontrol('plant', options)
inline bool make(const mxArray* options, mxArray** out, Refusal& r) {
  return run([&] {
    Held h;
    start_plant(options, h);
    *out = plant_struct(h);
  }, r);
}

// [plant, trip] = plantcontrol('advance', plant, n[, changes]): n steps
// through the library's loop, the due changes applied before their step.
inline bool advance(const mxArray* in, const mxArray* n, const mxArray* changes, mxArray** out,
                    mxArray** trip, Refusal& r) {
  return run([&] {
    Held h;
    read_plant(in, h);
    if (!is_real(n) || mxGetNumberOfElements(n) != 1 || !(gateway::host_doubles(n)[0] >= 0) ||
        gateway::host_doubles(n)[0] > 2147483647.0 || gateway::host_doubles(n)[0] != double(long(gateway::host_doubles(n)[0])))
      throw BadInput("steps", "input 3 (n) must be a whole number of steps from 0 to 2147483647");
    std::vector<plantsim::Change> pending = changes_of(changes, h.steps);
    std::optional<plantsim::Controller> c;
    if (!h.ctrl.empty()) {
      plantsim::ControllerParams params;
      plantsim::ControllerState state;
      try {
        plantsim::unpack_controller(params, state, h.ctrl.data());
      } catch (const std::invalid_argument& e) {
        throw BadInput("badState", std::string("plant.ctrl is not a controller as plantcontrol returns it: ") + e.what());
      }
      c.emplace(params);
      c->restore(params, state);
    }
    const plantsim::StepReport report =
        plantsim::advance(h.plant, c ? &*c : nullptr, long(gateway::host_doubles(n)[0]), &pending, nullptr, h.steps);
    h.steps += report.steps;
    if (c) plantsim::pack_controller(c->params(), c->state(), h.ctrl.data());
    *out = plant_struct(h);
    if (trip != nullptr) *trip = trip_struct(report, h.plant);
  }, r);
}

}  // namespace plant_run
