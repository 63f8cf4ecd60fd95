/*
 * Builds one JSON object from the name tables of the plant and its controller and returns its
 * text, ended by a newline. list walks a table through its lookup function and hands each entry to
 * a format function; entry writes the four common fields, and the lambdas add what a table has
 * beyond them. Members appear in the order they are set here, because Json keeps insertion order.
 */
#include "plantsim/names_json.h"

#include "numerics/float_model.h"
#include "plantsim/alarms.h"
#include "plantsim/control.h"
#include "plantsim/names.h"
#include "plantsim/plant.h"
#include "text/json.h"

namespace plantsim {

namespace {

// The four fields every names table has.
template <class Name>
Json entry(const Name& n) {
  return {{"number", n.number}, {"key", n.key}, {"unit", n.unit}, {"description", n.description}};
}

// Entries 1..count of a table, each from `format`.
template <class Item, class Format>
Json list(int count, const Item& item, const Format& format) {
  Json a = Json::array();
  // Lookups count from 1 while the array counts from 0, so the entry numbered 1 is element 0.
  for (int k = 1; k <= count; ++k) a.push_back(format(item(k)));
  return a;
}

Json signal(const SignalName& n) { return entry(n); }

}  // namespace

std::string names_json() {
  Json j;
  j["step_hours"] = kStepHours;
  j["measurements"] = list(kMeasCount, measurement, signal);
  j["valves"] = list(kValveCount, valve, [](const SignalName& n) {
    Json e = entry(n);
    e["loop"] = loop_of_valve(n.number);
    return e;
  });
  j["disturbances"] = list(kFlagCount, disturbance, [](const SignalName& n) {
    Json e = entry(n);
    // kMaxIntensity is indexed from 0: disturbance 1 reads element 0.
    e["max_intensity"] = kMaxIntensity[n.number - 1];
    return e;
  });
  j["limits"] = list(kLimitCount, limit, [](const LimitName& n) {
    Json e = entry(n);
    e["threshold"] = n.threshold;
    e["high"] = n.high;
    e["meas"] = n.meas;
    e["level_meas"] = limit_level_meas(n.number);
    // A level_meas of 0 marks a limit without a level measurement; its percent is then null and
    // the percent function is not called.
    e["level_percent"] = limit_level_meas(n.number) ? Json(limit_level_percent(n.number)) : Json(nullptr);
    e["base"] = n.base;
    e["pre_alarm"] = limit_pre_alarm(n.number);
    e["pre_alarm_percent"] = limit_level_meas(n.number) ? Json(limit_pre_alarm_percent(n.number)) : Json(nullptr);
    return e;
  });
  j["alarms"] = list(kAlarmCount, alarm_name, [](const AlarmName& n) {
    // Alarms are written without a unit, so entry does not serve here.
    return Json{{"number", n.number}, {"key", n.key}, {"description", n.description}};
  });
  j["streams"] = list(kStreamCount, stream, [](const StreamName& n) {
    Json e = entry(n);
    e["from"] = n.from;
    e["to"] = n.to;
    e["valve"] = n.valve;
    e["meas"] = n.meas;
    return e;
  });
  j["states"] = list(kStateNameCount, state, signal);
  j["walks"] = list(kWalkNameCount, walk, signal);
  j["loops"] = list(loop_count(), loop_name, [](const LoopName& n) {
    return Json{{"number", n.number}, {"key", n.key},   {"unit", n.unit},  {"output_unit", n.output_unit},
                {"description", n.description}, {"meas", n.meas}, {"valve", n.valve}};
  });
  j["setpoints"] = list(setpoint_count(), setpoint_name, [](const SetpointName& n) {
    Json e = entry(n);
    e["loop"] = n.loop;
    e["lo"] = n.lo;
    e["hi"] = n.hi;
    return e;
  });
  return json_text(j) + "\n";
}

}  // namespace plantsim
