// plantcontrol: the host plug-in of the plant's base controller.
//
//   ctrl = plantcontrol('start', time, meas, mv)
//   [mv, ctrl] = plantcontrol('update', ctrl, time, meas, mv)
//   ctrl = plantcontrol('setpoint', ctrl, name, value)
//   ctrl = plantcontrol('manual', ctrl, loop, on)
//   info = plantcontrol('info')   or   info = plantcontrol('info', ctrl)
//   [changes, steps] = plantcontrol('changes', run)
//   plant = plantcontrol('plant', options)
//   [plant, trip] = plantcontrol('advance', plant, n[, changes])
//   text = plantcontrol('sidecar', run, result)
//
// The host owns the controller: ctrl is the column of pack_controller
// (tuning, then running state) and goes into and out of every call; the
// plug-in keeps nothing between calls. Every input is checked before use;
// the library's own checks (the packed column, the time order) come back as
// host errors with the library's reason. Help text: plantcontrol.m.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "host_args.h"
#include "plant_run.h"
#include "model/data_store.h"
#include "plantsim/control.h"
#include "plantsim/names.h"
#include "plantsim/number_or_key.h"
#include "plantsim/plant.h"
#include "plantsim/run.h"
#include "plantsim/scenario_input.h"
#include "plantsim/signals.h"

namespace {

constexpr const char* kPlugin = "plantcontrol";
constexpr std::size_t kPacked = plantsim::kControllerPackedCount;
constexpr std::size_t kMeas = plantsim::kControllerMeasCount;
constexpr std::size_t kValves = plantsim::kControllerValveCount;

enum class Command { start, update, setpoint, manual, info, changes, plant, advance, sidecar };

// One calling form: its inputs count the command itself.
struct Form {
  const char* name;
  Command command;
  int min_inputs;
  int max_inputs;
  int max_outputs;
  const char* usage;
};

constexpr Form kForms[] = {
    {"start", Command::start, 4, 4, 1, "ctrl = plantcontrol('start', time, meas, mv)"},
    {"update", Command::update, 5, 5, 2,
     "[mv, ctrl] = plantcontrol('update', ctrl, time, meas, mv)"},
    {"setpoint", Command::setpoint, 4, 4, 1, "ctrl = plantcontrol('setpoint', ctrl, name, value)"},
    {"manual", Command::manual, 4, 4, 1, "ctrl = plantcontrol('manual', ctrl, loop, on)"},
    {"info", Command::info, 1, 2, 1, "info = plantcontrol('info') or plantcontrol('info', ctrl)"},
    {"changes", Command::changes, 2, 2, 2, "[changes, steps] = plantcontrol('changes', run)"},
    {"plant", Command::plant, 2, 2, 1, "plant = plantcontrol('plant', options)"},
    {"advance", Command::advance, 3, 4, 2, "[plant, trip] = plantcontrol('advance', plant, n[, changes])"},
    {"sidecar", Command::sidecar, 3, 3, 1, "text = plantcontrol('sidecar', run, result)"},
};

constexpr const char* kCommands =
    "'start', 'update', 'setpoint', 'manual', 'info', 'changes', 'plant', 'advance' or 'sidecar'";

// The controller as the plug-in holds it during one call: plain data, no
// destructor, so a host error may unwind past it.
struct Situation {
  plantsim::ControllerParams params;
  plantsim::ControllerState state;
};

const Form& read_form(int nrhs, const mxArray* prhs[]) {
  char text[16];
  if (nrhs < 1) {
    char message[200];
    std::snprintf(message, sizeof message, "needs a command first: %s", kCommands);
    gateway::fail(kPlugin, "nargin", message);
  }
  gateway::read_text(kPlugin, "command", prhs[0], 1, "command", text, sizeof text);
  for (const Form& f : kForms)
    if (std::strcmp(text, f.name) == 0) return f;
  char message[200];
  std::snprintf(message, sizeof message, "unknown command '%s'; allowed: %s", text, kCommands);
  gateway::fail(kPlugin, "command", message);
  return kForms[0];  // not reached: fail does not return
}

// Runs a library call; on an exception copies its reason into `reason`
// (the exception is gone before the caller raises the host error).
template <class Call>
bool library_call(Call call, char* reason, std::size_t size) {
  try {
    call();
    return true;
  } catch (const std::exception& e) {
    std::snprintf(reason, size, "%s", e.what());
  } catch (...) {
    std::snprintf(reason, size, "unexpected exception");
  }
  return false;
}

// Input `position`: a real double array of at least n finite elements.
const double* read_doubles(const mxArray* a, int position, const char* name, std::size_t n) {
  gateway::check_input(kPlugin, a, position, {name, n});
  const double* data = gateway::host_doubles(a);
  gateway::check_finite(kPlugin, data, n, position, name);
  return data;
}

// Input 2: a packed controller as plantcontrol returned it.
void read_situation(const mxArray* a, Situation& s) {
  gateway::check_input(kPlugin, a, 2, {"ctrl", kPacked});
  char reason[256];
  const double* packed = gateway::host_doubles(a);
  if (!library_call([&] { plantsim::unpack_controller(s.params, s.state, packed); }, reason,
                    sizeof reason)) {
    char message[400];
    std::snprintf(message, sizeof message,
                  "input 2 (ctrl) is not a controller as plantcontrol returns it: %s", reason);
    gateway::fail(kPlugin, "badState", message);
  }
  if (!s.state.started)
    gateway::fail(kPlugin, "notStarted",
                  "input 2 (ctrl) holds a controller that was never started; "
                  "make one with plantcontrol('start', time, meas, mv)");
}

// Input 3 of 'setpoint' and 'manual': a number or key as text
// (number_or_key), or a whole number 1..count. key_of gives the keys for the
// message.
template <class KeyOf>
int read_choice(const mxArray* a, const char* what, plantsim::NameTable table, KeyOf key_of) {
  const int count = plantsim::name_table_count(table);
  // The keys, for the messages only.
  char keys[600] = "";
  const auto list_keys = [&] {
    for (int k = 1; k <= count; ++k) {
      const std::size_t used = std::strlen(keys);
      std::snprintf(keys + used, sizeof keys - used, "%s%s", k > 1 ? ", " : "", key_of(k));
    }
  };
  char message[900];
  if (a != nullptr && mxIsChar(a)) {
    char text[64];
    gateway::read_text(kPlugin, "badName", a, 3, what, text, sizeof text);
    int number = 0;
    char reason[700];
    if (!library_call([&] { number = plantsim::number_or_key(table, text); }, reason, sizeof reason)) {
      std::snprintf(message, sizeof message, "input 3: %s", reason);
      gateway::fail(kPlugin, "unknownKey", message);
    }
    return number;
  }
  const bool is_number = a != nullptr && mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a) &&
                         mxGetNumberOfElements(a) >= 1;
  const double v = is_number ? gateway::host_doubles(a)[0] : 0.0;
  // Whole and in range; the comparisons are false for NaN.
  if (!(v >= 1.0 && v <= double(count)) || v != double(int(v))) {
    char given[40] = ", not a real double";
    if (is_number) {
      char value[32];
      gateway::number_chars(v, value, sizeof value);
      std::snprintf(given, sizeof given, ", got %s", value);
    }
    list_keys();
    std::snprintf(message, sizeof message,
                  "input 3 must be a %s key (text) or a whole number from 1 to %d%s; keys: %s",
                  what, count, given, keys);
    gateway::fail(kPlugin, is_number ? "badNumber" : "badName", message);
  }
  return int(v);
}

// Input 4 of 'manual': true or false (logical, or a double 0 or 1).
bool read_on(const mxArray* a) {
  if (a != nullptr && mxGetNumberOfElements(a) >= 1) {
    if (mxIsLogical(a)) return mxGetLogicals(a)[0];
    if (mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a)) {
      const double v = gateway::host_doubles(a)[0];
      if (v == 0.0 || v == 1.0) return v == 1.0;
    }
  }
  gateway::fail(kPlugin, "notLogical",
                "input 4 (on) must be true or false (a logical, or a double 0 or 1)");
  return false;
}

// A library call; should it throw, the host error "plantcontrol:<mnemonic>"
// with the library's reason (for most calls it cannot happen once the
// gateway has checked their inputs).
template <class Call>
void checked_call(Call call, const char* mnemonic) {
  char reason[300];
  if (!library_call(call, reason, sizeof reason)) gateway::fail(kPlugin, mnemonic, reason);
}

mxArray* packed_column(const Situation& s) {
  double packed[kPacked];
  plantsim::pack_controller(s.params, s.state, packed);
  return gateway::new_column(packed, kPacked);
}

// --- changes: a run's changes read and checked by the library -----------------

// The fields of run: hours and open_loop, the change options and the plant
// options, each a text or a cell array of texts ('' or {} for none); for
// 'sidecar' also seed and sample.
constexpr plantsim::ChangeOption kChangeOptions[] = {
    plantsim::ChangeOption::fault, plantsim::ChangeOption::setpoint, plantsim::ChangeOption::valve,
    plantsim::ChangeOption::manual, plantsim::ChangeOption::automatic};
constexpr const char* kRunFieldNames[] = {"hours", "open_loop", "fault", "setpoint", "valve", "manual", "auto",
                                          "seed", "sample", "intensity", "meas_noise", "analyzer_noise",
                                          "streams", "noise_seed"};
constexpr const char* kRunFields = "hours, open_loop, fault, setpoint, valve, manual, auto, seed, sample, "
                                   "intensity, meas_noise, analyzer_noise, streams, noise_seed";

bool is_text(const mxArray* a) { return mxIsChar(a) && (mxGetM(a) == 1 || mxIsEmpty(a)); }

// Input 2 as run: a 1x1 struct of known fields, hours a real double, open_loop
// true or false, each change option texts. Checked before any C++ object is
// made, as a failed check does not return.
void check_run(const mxArray* run) {
  char message[300];
  if (run == nullptr || !mxIsStruct(run) || mxGetNumberOfElements(run) != 1)
    gateway::fail(kPlugin, "badRun", "input 2 (run) must be a 1x1 struct with the fields hours, open_loop, "
                                     "fault, setpoint, valve, manual, auto");
  for (int f = 0; f < mxGetNumberOfFields(run); ++f) {
    const char* name = mxGetFieldNameByNumber(run, f);
    bool known = false;
    for (const char* k : kRunFieldNames) known = known || std::strcmp(k, name) == 0;
    if (!known) {
      std::snprintf(message, sizeof message, "input 2 (run) has an unknown field '%s'; allowed: %s", name, kRunFields);
      gateway::fail(kPlugin, "badRun", message);
    }
  }
  const mxArray* hours = mxGetField(run, 0, "hours");
  if (hours == nullptr || !mxIsDouble(hours) || mxIsComplex(hours) || mxGetNumberOfElements(hours) != 1)
    gateway::fail(kPlugin, "hours", "run.hours must be a real double scalar (hours of model time)");
  const mxArray* open_loop = mxGetField(run, 0, "open_loop");
  if (open_loop != nullptr && !(mxGetNumberOfElements(open_loop) == 1 && (mxIsLogical(open_loop) || mxIsDouble(open_loop))))
    gateway::fail(kPlugin, "openLoop", "run.open_loop must be true or false");
  for (const char* whole : {"seed", "sample"}) {
    const mxArray* v = mxGetField(run, 0, whole);
    if (v != nullptr && !mxIsEmpty(v) && !(plant_run::is_real(v) && mxGetNumberOfElements(v) == 1)) {
      std::snprintf(message, sizeof message, "run.%s must be a real double scalar", whole);
      gateway::fail(kPlugin, whole, message);
    }
  }
  // Every other field but hours and open_loop: texts.
  for (const char* name : kRunFieldNames) {
    if (std::strcmp(name, "hours") == 0 || std::strcmp(name, "open_loop") == 0 ||
        std::strcmp(name, "seed") == 0 || std::strcmp(name, "sample") == 0)
      continue;
    const mxArray* v = mxGetField(run, 0, name);
    bool ok = v == nullptr || is_text(v) || mxIsCell(v);
    for (std::size_t i = 0; ok && v != nullptr && mxIsCell(v) && i < mxGetNumberOfElements(v); ++i) {
      const mxArray* e = mxGetCell(v, i);
      ok = e != nullptr && is_text(e);
    }
    if (!ok) {
      std::snprintf(message, sizeof message, "run.%s must be a text or a cell array of texts", name);
      gateway::fail(kPlugin, name, message);
    }
  }
}

// The texts of one change option of run.
std::vector<std::string> texts_of(const mxArray* run, const char* name) {
  std::vector<std::string> texts;
  const mxArray* v = mxGetField(run, 0, name);
  if (v == nullptr) return texts;
  if (!mxIsCell(v)) {
    if (!mxIsEmpty(v)) texts.push_back(plant_run::text_of(v));
    return texts;
  }
  for (std::size_t i = 0; i < mxGetNumberOfElements(v); ++i) texts.push_back(plant_run::text_of(mxGetCell(v, i)));
  return texts;
}

using plant_run::Refusal;

// run's scenario filled by the library, as plantsim run fills it from its
// options, and checked once. False with the refusal, its mnemonic the
// option that gave the field.
bool scenario_of(const mxArray* run, plantsim::Scenario& s, Refusal& r) {
  const auto refuse = [&](const std::string& mnemonic, const std::string& message) {
    std::snprintf(r.mnemonic, sizeof r.mnemonic, "%s", mnemonic.c_str());
    std::snprintf(r.message, sizeof r.message, "%s", message.c_str());
    return false;
  };
  plantsim::ScenarioOrigin origin;
  s.hours = gateway::host_doubles(mxGetField(run, 0, "hours"))[0];
  origin.given("hours", "hours", "hours");
  const mxArray* open_loop = mxGetField(run, 0, "open_loop");
  if (open_loop != nullptr &&
      (mxIsLogical(open_loop) ? mxGetLogicals(open_loop)[0] : gateway::host_doubles(open_loop)[0] != 0.0)) {
    s.closed_loop = false;
    origin.given("closed_loop", "openLoop", "open_loop");
  }
  const mxArray* seed = mxGetField(run, 0, "seed");
  if (seed != nullptr && !mxIsEmpty(seed)) {
    const double v = gateway::host_doubles(seed)[0];
    try {
      plantsim::check_seed(v, "seed");
    } catch (const std::invalid_argument& e) {
      return refuse("seed", e.what());
    }
    s.seed = std::uint32_t(v);  // whole, 1..kSeedMax: exact
  }
  const mxArray* sample = mxGetField(run, 0, "sample");
  if (sample != nullptr && !mxIsEmpty(sample)) {
    const double v = gateway::host_doubles(sample)[0];
    if (!(v >= 1 && v <= 3.6e8) || v != double(long(v)))
      return refuse("sample", "sample must be a whole number of seconds from 1 to 360000000");
    s.sample_s = long(v);
  }
  try {
    // In plantsim run's order: the changes, then the plant options.
    for (plantsim::ChangeOption o : kChangeOptions) {
      const std::string name = plantsim::change_option_name(o);
      for (const std::string& t : texts_of(run, name.c_str()))
        origin.add_change(s, o, t, name, name + " \"" + t + "\"");
    }
    plant_run::read_option_texts(run, s.options);
    plantsim::check_scenario(s);
  } catch (const plant_run::BadInput& e) {
    return refuse(e.mnemonic, e.what());
  } catch (const plantsim::ScenarioError& e) {
    const std::string option = origin.option(e);
    return refuse(option.empty() ? "run" : option, origin.message(e));
  }
  return true;
}

// The run's changes: rows [step index, kind, item, value] in the order the
// changes act, and the run's steps.
bool read_changes(const mxArray* run, mxArray** changes, mxArray** steps, Refusal& r,
                  char (&fractions)[300]) {
  try {
    plantsim::Scenario s;
    if (!scenario_of(run, s, r)) return false;
    std::snprintf(fractions, sizeof fractions, "%s", plantsim::valve_fraction_warning(s.valves).c_str());
    std::vector<plantsim::Change> list = plantsim::scenario_changes(s);
    std::stable_sort(list.begin(), list.end(),
                     [](const plantsim::Change& a, const plantsim::Change& b) { return a.step < b.step; });
    *changes = mxCreateDoubleMatrix(list.size(), 4, mxREAL);
    double* m = gateway::host_doubles(*changes);
    for (std::size_t i = 0; i < list.size(); ++i) {
      m[i] = double(list[i].step);
      m[i + list.size()] = double(list[i].kind);
      m[i + 2 * list.size()] = double(list[i].item);
      m[i + 3 * list.size()] = list[i].value;
    }
    *steps = mxCreateDoubleScalar(double(plantsim::step_index(s.hours)));
    return true;
  } catch (const std::exception& e) {
    std::snprintf(r.mnemonic, sizeof r.mnemonic, "internal");
    std::snprintf(r.message, sizeof r.message, "%s", e.what());
    return false;
  }
}

// --- sidecar: the names and units beside a CSV --------------------------------

constexpr const char* kResultFields[] = {"hours", "rows", "tripped", "trip_time_h", "limit", "trip_value"};

// Input 3: how the run ended, as numbers: hours (reached), rows (written),
// tripped (true or false), trip_time_h, limit (1-8, 0 for none) and
// trip_value (the limit's quantity in the trip row, the CSV's last).
bool result_of(const mxArray* a, plantsim::RunResult& r, Refusal& refusal) {
  double v[6];
  for (int i = 0; i < 6; ++i) {
    const mxArray* f = a != nullptr && mxIsStruct(a) ? mxGetField(a, 0, kResultFields[i]) : nullptr;
    const bool ok = f != nullptr && mxGetNumberOfElements(f) == 1 && (plant_run::is_real(f) || mxIsLogical(f));
    v[i] = !ok ? NAN : mxIsLogical(f) ? double(mxGetLogicals(f)[0]) : gateway::host_doubles(f)[0];
  }
  if (!(v[0] - v[0] == 0.0) || !(v[1] >= 0 && v[1] <= 9e15) || v[1] != double(long(v[1])) ||
      !(v[2] == 0.0 || v[2] == 1.0) || !(v[3] - v[3] == 0.0) || !(v[4] >= 0 && v[4] <= plantsim::kLimitCount) ||
      v[4] != double(int(v[4])) || !(v[5] - v[5] == 0.0) || (v[2] == 1.0 && (v[4] == 0.0 || v[1] == 0.0))) {
    std::snprintf(refusal.mnemonic, sizeof refusal.mnemonic, "badResult");
    std::snprintf(refusal.message, sizeof refusal.message,
                  "input 3 (result) must be a struct of hours (finite), rows (whole, 0 or more), tripped "
                  "(true or false), trip_time_h (finite), limit (0-8; 1-8 and rows 1 or more when tripped) and "
                  "trip_value (finite)");
    return false;
  }
  r.hours = v[0];
  r.rows = long(v[1]);
  r.tripped = v[2] == 1.0;
  r.trip_time_h = v[3];
  r.limit = int(v[4]);
  r.trip_row = r.tripped ? r.rows - 1 : -1;  // the trip row is the CSV's last
  r.trip_value = v[5];
  return true;
}

// The sidecar plantsim run --csv writes beside its CSV, for the CSV of
// simulate (time_h, then meas, mv and state) from the same run.
bool sidecar(const mxArray* run, const mxArray* result, mxArray** text, Refusal& r) {
  try {
    plantsim::Scenario s;
    if (!scenario_of(run, s, r)) return false;
    plantsim::RunResult done;
    if (!result_of(result, done, r)) return false;
    s.record = plantsim::GroupSet::defaults();  // meas and mv
    s.record.add(plantsim::Group::state);
    done.seed = s.seed ? *s.seed : std::uint32_t(plantsim::Plant().seed());
    *text = mxCreateString(plantsim::run_sidecar_json(s, done).c_str());
    return true;
  } catch (const std::exception& e) {
    std::snprintf(r.mnemonic, sizeof r.mnemonic, "internal");
    std::snprintf(r.message, sizeof r.message, "%s", e.what());
    return false;
  }
}

// --- info: the names tables as struct arrays ---------------------------------

// The four fields every entry of the names tables has.
void set_name(mxArray* t, std::size_t i, int number, const char* key, const char* unit,
              const char* description) {
  mxSetField(t, i, "number", mxCreateDoubleScalar(number));
  mxSetField(t, i, "key", mxCreateString(key));
  mxSetField(t, i, "unit", mxCreateString(unit));
  mxSetField(t, i, "description", mxCreateString(description));
}

mxArray* signal_table(const plantsim::SignalName* names, int count) {
  const char* fields[] = {"number", "key", "unit", "description"};
  mxArray* t = mxCreateStructMatrix(std::size_t(count), 1, 4, fields);
  for (int k = 0; k < count; ++k) {
    const auto i = std::size_t(k);
    set_name(t, i, names[k].number, names[k].key, names[k].unit, names[k].description);
  }
  return t;
}

mxArray* limit_table() {
  const char* fields[] = {"number",    "key",  "unit", "description", "threshold",
                          "high",      "meas", "level_meas", "level_percent"};
  mxArray* t = mxCreateStructMatrix(plantsim::kLimitCount, 1, 9, fields);
  for (int k = 1; k <= plantsim::kLimitCount; ++k) {
    const plantsim::LimitName& n = plantsim::kLimitNames[k - 1];
    const auto i = std::size_t(k - 1);
    set_name(t, i, n.number, n.key, n.unit, n.description);
    mxSetField(t, i, "threshold", mxCreateDoubleScalar(n.threshold));
    mxSetField(t, i, "high", mxCreateLogicalScalar(n.high));
    mxSetField(t, i, "meas", mxCreateDoubleScalar(n.meas));
    mxSetField(t, i, "level_meas", mxCreateDoubleScalar(plantsim::limit_level_meas(k)));
    const bool volume = plantsim::limit_level_meas(k) != 0;
    mxSetField(t, i, "level_percent",
               volume ? mxCreateDoubleScalar(plantsim::limit_level_percent(k))
                      : mxCreateDoubleMatrix(0, 0, mxREAL));
  }
  return t;
}

mxArray* setpoint_table(const Situation& s) {
  const char* fields[] = {"number", "key", "unit", "description", "loop", "value", "lo", "hi"};
  const int count = plantsim::setpoint_count();
  mxArray* t = mxCreateStructMatrix(std::size_t(count), 1, 8, fields);
  for (int k = 1; k <= count; ++k) {
    const plantsim::SetpointName& n = plantsim::setpoint_name(k);
    const auto i = std::size_t(k - 1);
    set_name(t, i, n.number, n.key, n.unit, n.description);
    mxSetField(t, i, "loop", mxCreateDoubleScalar(n.loop));
    mxSetField(t, i, "value", mxCreateDoubleScalar(plantsim::setpoint(s.params, k)));
    mxSetField(t, i, "lo", mxCreateDoubleScalar(n.lo));  // the valid range
    mxSetField(t, i, "hi", mxCreateDoubleScalar(n.hi));
  }
  return t;
}

mxArray* loop_table(const Situation& s) {
  const char* fields[] = {"number", "key", "unit", "output_unit", "description", "meas", "valve",
                          "manual"};
  const int count = plantsim::loop_count();
  mxArray* t = mxCreateStructMatrix(std::size_t(count), 1, 8, fields);
  for (int k = 1; k <= count; ++k) {
    const plantsim::LoopName& n = plantsim::loop_name(k);
    const auto i = std::size_t(k - 1);
    set_name(t, i, n.number, n.key, n.unit, n.description);
    mxSetField(t, i, "output_unit", mxCreateString(n.output_unit));
    mxSetField(t, i, "meas", mxCreateDoubleScalar(n.meas));
    mxSetField(t, i, "valve", mxCreateDoubleScalar(n.valve));
    mxSetField(t, i, "manual", mxCreateLogicalScalar(plantsim::is_manual(s.state, k)));
  }
  return t;
}

mxArray* info(const Situation& s) {
  const char* fields[] = {"meas", "valves", "flags", "limits", "setpoints", "loops",
                          "packed_count", "step_hours", "flag_elements"};
  mxArray* r = mxCreateStructMatrix(1, 1, 9, fields);
  mxSetField(r, 0, "meas", signal_table(plantsim::kMeasNames, plantsim::kMeasCount));
  mxSetField(r, 0, "valves", signal_table(plantsim::kValveNames, plantsim::kValveCount));
  mxSetField(r, 0, "flags", signal_table(plantsim::kFlagNames, plantsim::kFlagCount));
  mxSetField(r, 0, "limits", limit_table());
  mxSetField(r, 0, "setpoints", setpoint_table(s));
  mxSetField(r, 0, "loops", loop_table(s));
  mxSetField(r, 0, "packed_count", mxCreateDoubleScalar(double(kPacked)));
  // What a host loop of its own needs of the plant: the step the plant
  // advances its time by, and where the flags are in its packed state.
  mxSetField(r, 0, "step_hours", mxCreateDoubleScalar(plantsim::kStepHours));
  mxArray* flags = mxCreateDoubleMatrix(1, plantsim::kFlagCount, mxREAL);
  for (int k = 0; k < plantsim::kFlagCount; ++k)
    gateway::host_doubles(flags)[k] = plant::packed::dist_flags.first + k;
  mxSetField(r, 0, "flag_elements", flags);
  return r;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Form& form = read_form(nrhs, prhs);
  gateway::check_arity(kPlugin, nlhs, form.max_outputs, nrhs, form.min_inputs, form.max_inputs,
                       form.usage);
  Situation s{};
  switch (form.command) {
    case Command::start: {
      const double time = read_doubles(prhs[1], 2, "time", 1)[0];
      const double* meas = read_doubles(prhs[2], 3, "meas", kMeas);
      const double* mv = read_doubles(prhs[3], 4, "mv", kValves);
      checked_call([&] { s.params = plantsim::default_controller_params(); }, "internal");
      checked_call([&] { plantsim::controller_start(s.params, s.state, time, meas, mv); },
                   "internal");
      plhs[0] = packed_column(s);
      return;
    }
    case Command::update: {
      read_situation(prhs[1], s);
      const double time = read_doubles(prhs[2], 3, "time", 1)[0];
      const double* meas = read_doubles(prhs[3], 4, "meas", kMeas);
      double mv[kValves];
      std::memcpy(mv, read_doubles(prhs[4], 5, "mv", kValves), sizeof mv);
      // The library's one check left: the time must not go back.
      checked_call([&] { plantsim::controller_update(s.params, s.state, time, meas, mv); }, "time");
      plhs[0] = gateway::new_column(mv, kValves);
      if (nlhs > 1) plhs[1] = packed_column(s);
      return;
    }
    case Command::setpoint: {
      read_situation(prhs[1], s);
      const int k = read_choice(prhs[2], "setpoint", plantsim::NameTable::setpoint,
                                [](int n) { return plantsim::setpoint_name(n).key; });
      const double value = read_doubles(prhs[3], 4, "value", 1)[0];
      // A value outside the setpoint's valid range: the library's reason says the range.
      checked_call([&] { plantsim::set_setpoint(s.params, s.state, k, value); }, "outOfRange");
      plhs[0] = packed_column(s);
      return;
    }
    case Command::manual: {
      read_situation(prhs[1], s);
      const int k = read_choice(prhs[2], "loop", plantsim::NameTable::loop,
                                [](int n) { return plantsim::loop_name(n).key; });
      const bool on = read_on(prhs[3]);
      checked_call([&] { plantsim::set_manual(s.params, s.state, k, on); }, "internal");
      plhs[0] = packed_column(s);
      return;
    }
    case Command::changes: {
      check_run(prhs[1]);
      mxArray* changes = nullptr;
      mxArray* steps = nullptr;
      Refusal r{};
      char fractions[300] = "";
      if (!read_changes(prhs[1], &changes, &steps, r, fractions)) gateway::fail(kPlugin, r.mnemonic, r.message);
      // Allowed, but most likely fractions meant as percent: Octave's warning.
      if (fractions[0] != '\0') mexWarnMsgIdAndTxt("plantcontrol:valveFraction", "valve: %s", fractions);
      plhs[0] = changes;
      if (nlhs > 1) plhs[1] = steps;
      else mxDestroyArray(steps);
      return;
    }
    case Command::plant:
    case Command::advance: {
      plant_run::Refusal r{};
      const bool ok = form.command == Command::plant
                          ? plant_run::make(prhs[1], &plhs[0], r)
                          : plant_run::advance(prhs[1], prhs[2], nrhs > 3 ? prhs[3] : nullptr, &plhs[0],
                                               nlhs > 1 ? &plhs[1] : nullptr, r);
      if (!ok) gateway::fail(kPlugin, r.mnemonic, r.message);
      return;
    }
    case Command::sidecar: {
      check_run(prhs[1]);
      Refusal r{};
      if (!sidecar(prhs[1], prhs[2], &plhs[0], r)) gateway::fail(kPlugin, r.mnemonic, r.message);
      return;
    }
    case Command::info: {
      if (nrhs > 1)
        read_situation(prhs[1], s);
      else
        checked_call([&] { s.params = plantsim::default_controller_params(); }, "internal");
      plhs[0] = info(s);
      return;
    }
  }
}
