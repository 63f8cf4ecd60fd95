// The names of everything a user of the plant sees: the 41 measurements, 12
// valves, 20 disturbance flags, 8 operating limits and 13 process streams
// (and the 50 states and
// 12 random-walk processes, for those who record them), each with a short key,
// its unit and one line that says what it is. Numbers are 1-based, as
// everywhere in the plant. This is the one table: the shutdown test of the
// model reads its limits from here, and the command line, file headers,
// plots, the Python package and the docs read the names from here.
#pragma once

#include <string_view>

namespace plantsim {

constexpr int kMeasCount = 41;    // measurements: 1-22 continuous, 23-41 analyzers
constexpr int kValveCount = 12;   // valve commands and positions
constexpr int kFlagCount = 20;    // disturbance flags
constexpr int kLimitCount = 8;    // operating limits
constexpr int kStateNameCount = 50;  // model states
constexpr int kWalkNameCount = 12;   // random-walk disturbance processes
constexpr int kStreamCount = 13;     // process streams

// One measurement, valve or disturbance flag.
struct SignalName {
  int number;               // 1-based position in its vector
  const char* key;          // short identifier: lower case, digits, underscores
  const char* unit;         // engineering unit; "" for none
  const char* description;  // one line
};

// One operating limit: the plant stops when `quantity` goes past `threshold`
// (strictly above for a high limit, strictly below for a low one). Its
// pre-alarm warns before that, by one rule for every limit: it is raised
// while the quantity is past kPreAlarmFraction of the way from the base
// case's value `base` to the threshold (limit_pre_alarm).
struct LimitName {
  int number;               // 1-8, in the order the model tests them
  const char* key;          // short identifier
  const char* unit;         // unit of quantity and threshold
  const char* description;  // one line
  double threshold;         // limit value, in unit
  bool high;                // true: crossed when above; false: when below
  int meas;                 // measurement the limit reads (0: a liquid volume in m3)
  double base;              // the quantity in the base case, in unit
};

// How far from the base case to the threshold a pre-alarm is raised, and
// how far back the reading must come before it clears (a dead band, so a
// noisy reading at the pre-alarm does not raise and clear it every step).
constexpr double kPreAlarmFraction = 0.9;    // fraction of (threshold - base)
constexpr double kPreAlarmClearFraction = 0.8;  // fraction of (threshold - base)

// One of the process streams that join the four vessels: where it comes
// from and goes, the valve that sets its flow and the measurement that
// reads it. Places are "outside", "feed_header", "reactor", "separator",
// "stripper" and "stripper_feed" (the point above the stripper where
// streams 4 and 11 meet and split into streams 5 and 12).
struct StreamName {
  int number;               // 1-13, the model's stream numbers
  const char* key;          // short identifier
  const char* unit;         // unit of the model's stream flow
  const char* description;  // one line
  const char* from;         // place the stream leaves
  const char* to;           // place the stream enters
  int valve;                // valve that sets its flow (0: none, the flow follows pressures or a split)
  int meas;                 // measurement that reads its flow (0: none)
};

// clang-format off
inline constexpr SignalName kMeasNames[kMeasCount] = {
  { 1, "feed_3_flow",           "kscmh", "flow of feed stream 3 (component 1) into the feed header"},
  { 2, "feed_1_flow",           "kg/h",  "flow of feed stream 1 (component 4) into the feed header"},
  { 3, "feed_2_flow",           "kg/h",  "flow of feed stream 2 (component 5) into the feed header"},
  { 4, "feed_4_flow",           "kscmh", "flow of feed stream 4 (components 1 to 3) into the stripper"},
  { 5, "recycle_flow",          "kscmh", "compressor recycle flow from the separator to the feed header"},
  { 6, "reactor_feed_flow",     "kscmh", "flow from the feed header into the reactor"},
  { 7, "reactor_pressure",      "kPa g", "reactor pressure above atmospheric"},
  { 8, "reactor_level",         "%",     "reactor liquid level, percent of span"},
  { 9, "reactor_temp",          "degC",  "reactor temperature"},
  {10, "purge_flow",            "kscmh", "purge gas flow leaving the separator"},
  {11, "separator_temp",        "degC",  "separator temperature"},
  {12, "separator_level",       "%",     "separator liquid level, percent of span"},
  {13, "separator_pressure",    "kPa g", "separator pressure above atmospheric"},
  {14, "separator_underflow",   "m3/h",  "liquid flow from the separator to the stripper"},
  {15, "stripper_level",        "%",     "stripper liquid level, percent of span"},
  {16, "header_pressure",       "kPa g", "feed header pressure above atmospheric"},
  {17, "product_flow",          "m3/h",  "product liquid flow leaving the stripper"},
  {18, "stripper_temp",         "degC",  "stripper temperature"},
  {19, "stripper_heating",      "kg/h",  "stripper heating duty, as a mass flow of heating medium"},
  {20, "compressor_work",       "kW",    "compressor power"},
  {21, "reactor_coolant_temp",  "degC",  "reactor coolant outlet temperature"},
  {22, "separator_coolant_temp","degC",  "separator coolant outlet temperature"},
  {23, "reactor_feed_x1",       "mol%",  "component 1 in the reactor feed (analyzer, 0.1 h sample and dead time)"},
  {24, "reactor_feed_x2",       "mol%",  "component 2 in the reactor feed (analyzer, 0.1 h sample and dead time)"},
  {25, "reactor_feed_x3",       "mol%",  "component 3 in the reactor feed (analyzer, 0.1 h sample and dead time)"},
  {26, "reactor_feed_x4",       "mol%",  "component 4 in the reactor feed (analyzer, 0.1 h sample and dead time)"},
  {27, "reactor_feed_x5",       "mol%",  "component 5 in the reactor feed (analyzer, 0.1 h sample and dead time)"},
  {28, "reactor_feed_x6",       "mol%",  "component 6 in the reactor feed (analyzer, 0.1 h sample and dead time)"},
  {29, "purge_x1",              "mol%",  "component 1 in the purge gas (analyzer, 0.1 h sample and dead time)"},
  {30, "purge_x2",              "mol%",  "component 2 in the purge gas (analyzer, 0.1 h sample and dead time)"},
  {31, "purge_x3",              "mol%",  "component 3 in the purge gas (analyzer, 0.1 h sample and dead time)"},
  {32, "purge_x4",              "mol%",  "component 4 in the purge gas (analyzer, 0.1 h sample and dead time)"},
  {33, "purge_x5",              "mol%",  "component 5 in the purge gas (analyzer, 0.1 h sample and dead time)"},
  {34, "purge_x6",              "mol%",  "component 6 in the purge gas (analyzer, 0.1 h sample and dead time)"},
  {35, "purge_x7",              "mol%",  "component 7 in the purge gas (analyzer, 0.1 h sample and dead time)"},
  {36, "purge_x8",              "mol%",  "component 8 in the purge gas (analyzer, 0.1 h sample and dead time)"},
  {37, "product_x4",            "mol%",  "component 4 in the product (analyzer, 0.25 h sample and dead time)"},
  {38, "product_x5",            "mol%",  "component 5 in the product (analyzer, 0.25 h sample and dead time)"},
  {39, "product_x6",            "mol%",  "component 6 in the product (analyzer, 0.25 h sample and dead time)"},
  {40, "product_x7",            "mol%",  "component 7 in the product (analyzer, 0.25 h sample and dead time)"},
  {41, "product_x8",            "mol%",  "component 8 in the product (analyzer, 0.25 h sample and dead time)"},
};

inline constexpr SignalName kValveNames[kValveCount] = {
  { 1, "feed_1_valve",            "%", "feed stream 1 (component 4) into the feed header"},
  { 2, "feed_2_valve",            "%", "feed stream 2 (component 5) into the feed header"},
  { 3, "feed_3_valve",            "%", "feed stream 3 (component 1) into the feed header"},
  { 4, "feed_4_valve",            "%", "feed stream 4 (components 1 to 3) into the stripper"},
  { 5, "recycle_valve",           "%", "compressor recycle valve"},
  { 6, "purge_valve",             "%", "purge gas leaving the separator"},
  { 7, "separator_valve",         "%", "liquid from the separator to the stripper"},
  { 8, "product_valve",           "%", "product liquid leaving the stripper"},
  { 9, "stripper_heating_valve",  "%", "heating medium of the stripper"},
  {10, "reactor_coolant_valve",   "%", "reactor coolant flow"},
  {11, "separator_coolant_valve", "%", "separator coolant flow"},
  {12, "agitator_speed",          "%", "reactor agitator speed"},
};

inline constexpr SignalName kFlagNames[kFlagCount] = {
  { 1, "feed_4_ratio_step",          "", "step: component 1 of feed 4 down by 0.03, component 3 up"},
  { 2, "feed_4_comp2_step",          "", "step: component 2 of feed 4 up by 0.005, components 1 and 3 down"},
  { 3, "feed_1_temp_step",           "", "step: feed 1 temperature up by 5 degC"},
  { 4, "reactor_coolant_temp_step",  "", "step: reactor coolant inlet temperature up by 5 degC"},
  { 5, "separator_coolant_temp_step","", "step: separator coolant inlet temperature up by 5 degC"},
  { 6, "feed_3_loss",                "", "feed 3 flow lost"},
  { 7, "feed_4_reduced",             "", "feed 4 flow reduced by 20 percent"},
  { 8, "feed_4_comp_walk",           "", "random walk of the feed 4 composition"},
  { 9, "feed_1_temp_walk",           "", "random walk of the feed 1 temperature"},
  {10, "feed_4_temp_walk",           "", "random walk of the feed 4 temperature"},
  {11, "reactor_coolant_temp_walk",  "", "random walk of the reactor coolant inlet temperature"},
  {12, "separator_coolant_temp_walk","", "random walk of the separator coolant inlet temperature"},
  {13, "reaction_rate_walk",         "", "random walk of the rate factors of reactions 1 and 2"},
  {14, "reactor_coolant_valve_stiction",   "", "the reactor coolant valve sticks"},
  {15, "separator_coolant_valve_stiction", "", "the separator coolant valve sticks"},
  {16, "stripper_heating_walk",      "", "random walk of the stripper heating flow"},
  {17, "reactor_cooling_pulses",     "", "pulses that cut the reactor cooling by up to 35 percent"},
  {18, "separator_cooling_pulses",   "", "pulses that cut the separator cooling by up to 25 percent"},
  {19, "valve_stiction",             "", "the recycle, separator, product and heating valves stick"},
  {20, "reactor_outflow_pulses",     "", "pulses that cut the reactor-to-separator flow by up to 25 percent"},
};

// Largest intensity (plant_options.h) of each flag, flag 1 first. Flags 6
// and 7 at the whole feed flow (beyond it the flow would turn negative);
// the others where the model's readings stay finite: the largest power of
// ten whose tenfold ran 48 h with every reading finite, and at most 1e6;
// made and remade by bench/intensity_bounds.cpp (docs/options.md).
inline constexpr double kMaxIntensity[kFlagCount] = {
  1e6, 1e6, 1e6, 1e6, 1e6,  // steps 1-5
  1,   5,                    // losses 6, 7: the whole feed flow
  1e6, 1e6, 1e6, 10,  1,     // walks 8-12
  1e6, 1e6, 1e6, 1e6,        // walk 13, stiction 14, 15, walk 16
  1e6, 1e6, 1e6, 1e6,        // pulses 17, 18, stiction 19, pulses 20
};

inline constexpr LimitName kLimitNames[kLimitCount] = {
  {1, "reactor_pressure_high", "kPa g", "reactor pressure above its limit",       3000.0, true,  7,    2705.0},
  {2, "reactor_level_high",    "m3",    "reactor liquid volume above its limit",  24.0,   true,  0,   16.5548},
  {3, "reactor_level_low",     "m3",    "reactor liquid volume below its limit",  2.0,    false, 0,   16.5548},
  {4, "reactor_temp_high",     "degC",  "reactor temperature above its limit",    175.0,  true,  9,     120.4},
  {5, "separator_level_high",  "m3",    "separator liquid volume above its limit", 12.0,  true,  0,    4.8847},
  {6, "separator_level_low",   "m3",    "separator liquid volume below its limit", 1.0,   false, 0,    4.8847},
  {7, "stripper_level_high",   "m3",    "stripper liquid volume above its limit",  8.0,   true,  0,    4.4316},
  {8, "stripper_level_low",    "m3",    "stripper liquid volume below its limit",  1.0,   false, 0,    4.4316},
};

inline constexpr StreamName kStreamNames[kStreamCount] = {
  { 1, "feed_1",            "lb-mol/h", "feed 1 (component 4) into the feed header",            "outside",       "feed_header",   1,  2},
  { 2, "feed_2",            "lb-mol/h", "feed 2 (component 5) into the feed header",            "outside",       "feed_header",   2,  3},
  { 3, "feed_3",            "lb-mol/h", "feed 3 (component 1) into the feed header",            "outside",       "feed_header",   3,  1},
  { 4, "feed_4",            "lb-mol/h", "feed 4 (components 1 to 3) into the stripper feed",    "outside",       "stripper_feed", 4,  4},
  { 5, "stripper_overhead", "lb-mol/h", "stripper overhead vapour into the feed header",        "stripper_feed", "feed_header",   0,  0},
  { 6, "reactor_feed",      "lb-mol/h", "feed header outflow to the reactor",                   "feed_header",   "reactor",       0,  6},
  { 7, "reactor_inflow",    "lb-mol/h", "the reactor's inflow, the same flow as stream 6",      "feed_header",   "reactor",       0,  6},
  { 8, "reactor_outflow",   "lb-mol/h", "reactor vapour to the separator",                      "reactor",       "separator",     0,  0},
  { 9, "recycle",           "lb-mol/h", "separator vapour through the compressor to the feed header", "separator", "feed_header", 5,  5},
  {10, "purge",             "lb-mol/h", "purge gas leaving the separator",                      "separator",     "outside",       6, 10},
  {11, "separator_liquid",  "lb-mol/h", "separator liquid to the stripper feed",                "separator",     "stripper_feed", 7, 14},
  {12, "stripper_inflow",   "lb-mol/h", "the stripper feed's remaining share into the stripper", "stripper_feed", "stripper",     0,  0},
  {13, "product",           "lb-mol/h", "product liquid leaving the stripper",                  "stripper",      "outside",       8, 17},
};

// The 50 states: holdups and energy of each vessel, the two coolant
// temperatures, the twelve valve positions (model units).
inline constexpr SignalName kStateNames[kStateNameCount] = {
  { 1, "reactor_c1", "lb-mol", "reactor holdup of component 1"},
  { 2, "reactor_c2", "lb-mol", "reactor holdup of component 2"},
  { 3, "reactor_c3", "lb-mol", "reactor holdup of component 3"},
  { 4, "reactor_c4", "lb-mol", "reactor holdup of component 4"},
  { 5, "reactor_c5", "lb-mol", "reactor holdup of component 5"},
  { 6, "reactor_c6", "lb-mol", "reactor holdup of component 6"},
  { 7, "reactor_c7", "lb-mol", "reactor holdup of component 7"},
  { 8, "reactor_c8", "lb-mol", "reactor holdup of component 8"},
  { 9, "reactor_energy", "MMBTU", "reactor energy content"},
  {10, "separator_c1", "lb-mol", "separator holdup of component 1"},
  {11, "separator_c2", "lb-mol", "separator holdup of component 2"},
  {12, "separator_c3", "lb-mol", "separator holdup of component 3"},
  {13, "separator_c4", "lb-mol", "separator holdup of component 4"},
  {14, "separator_c5", "lb-mol", "separator holdup of component 5"},
  {15, "separator_c6", "lb-mol", "separator holdup of component 6"},
  {16, "separator_c7", "lb-mol", "separator holdup of component 7"},
  {17, "separator_c8", "lb-mol", "separator holdup of component 8"},
  {18, "separator_energy", "MMBTU", "separator energy content"},
  {19, "stripper_c1", "lb-mol", "stripper holdup of component 1"},
  {20, "stripper_c2", "lb-mol", "stripper holdup of component 2"},
  {21, "stripper_c3", "lb-mol", "stripper holdup of component 3"},
  {22, "stripper_c4", "lb-mol", "stripper holdup of component 4"},
  {23, "stripper_c5", "lb-mol", "stripper holdup of component 5"},
  {24, "stripper_c6", "lb-mol", "stripper holdup of component 6"},
  {25, "stripper_c7", "lb-mol", "stripper holdup of component 7"},
  {26, "stripper_c8", "lb-mol", "stripper holdup of component 8"},
  {27, "stripper_energy", "MMBTU", "stripper energy content"},
  {28, "header_c1", "lb-mol", "feed header holdup of component 1"},
  {29, "header_c2", "lb-mol", "feed header holdup of component 2"},
  {30, "header_c3", "lb-mol", "feed header holdup of component 3"},
  {31, "header_c4", "lb-mol", "feed header holdup of component 4"},
  {32, "header_c5", "lb-mol", "feed header holdup of component 5"},
  {33, "header_c6", "lb-mol", "feed header holdup of component 6"},
  {34, "header_c7", "lb-mol", "feed header holdup of component 7"},
  {35, "header_c8", "lb-mol", "feed header holdup of component 8"},
  {36, "header_energy", "MMBTU", "feed header energy content"},
  {37, "reactor_coolant_temp", "degC", "reactor coolant outlet temperature"},
  {38, "separator_coolant_temp", "degC", "separator coolant outlet temperature"},
  {39, "feed_1_position", "%", "position of valve 1 (feed_1_valve)"},
  {40, "feed_2_position", "%", "position of valve 2 (feed_2_valve)"},
  {41, "feed_3_position", "%", "position of valve 3 (feed_3_valve)"},
  {42, "feed_4_position", "%", "position of valve 4 (feed_4_valve)"},
  {43, "recycle_position", "%", "position of valve 5 (recycle_valve)"},
  {44, "purge_position", "%", "position of valve 6 (purge_valve)"},
  {45, "separator_position", "%", "position of valve 7 (separator_valve)"},
  {46, "product_position", "%", "position of valve 8 (product_valve)"},
  {47, "stripper_heating_position", "%", "position of valve 9 (stripper_heating_valve)"},
  {48, "reactor_coolant_position", "%", "position of valve 10 (reactor_coolant_valve)"},
  {49, "separator_coolant_position", "%", "position of valve 11 (separator_coolant_valve)"},
  {50, "agitator_position", "%", "position of valve 12 (agitator_speed)"},
};

// The twelve random-walk processes, by what each drives.
inline constexpr SignalName kWalkNames[kWalkNameCount] = {
  { 1, "feed_4_x1", "mole fraction", "component 1 fraction of feed 4 (flag 8)"},
  { 2, "feed_4_x2", "mole fraction", "component 2 fraction of feed 4 (flag 8)"},
  { 3, "feed_1_temp", "degC", "feed 1 temperature (flag 9)"},
  { 4, "feed_4_temp", "degC", "feed 4 temperature (flag 10)"},
  { 5, "reactor_coolant_inlet_temp", "degC", "reactor coolant inlet temperature (flag 11)"},
  { 6, "separator_coolant_inlet_temp", "degC", "separator coolant inlet temperature (flag 12)"},
  { 7, "reaction_1_rate_factor", "", "factor on the rate of reaction 1 (flag 13)"},
  { 8, "reaction_2_rate_factor", "", "factor on the rate of reaction 2 (flag 13)"},
  { 9, "stripper_heating_deviation", "", "relative deviation of the stripper heating flow (flag 16)"},
  {10, "reactor_cooling_pulse", "", "pulse 0 to 1 that cuts the reactor cooling by 35 percent at 1 (flag 17)"},
  {11, "separator_cooling_pulse", "", "pulse 0 to 1 that cuts the separator cooling by 25 percent at 1 (flag 18)"},
  {12, "reactor_outflow_pulse", "", "pulse 0 to 1 that cuts the reactor-to-separator flow by 25 percent at 1 (flag 20)"},
};
// clang-format on

// Lookups by number (1-based); a number out of range throws
// std::out_of_range with the number given and the range allowed.
const SignalName& measurement(int k);
const SignalName& valve(int k);
const SignalName& disturbance(int k);
const LimitName& limit(int k);
const SignalName& state(int k);
const SignalName& walk(int k);
const StreamName& stream(int k);

// Lookups by key; an unknown key throws std::invalid_argument naming the key.
// Each returns the 1-based number.
int measurement_number(std::string_view key);
int valve_number(std::string_view key);
int disturbance_number(std::string_view key);
int limit_number(std::string_view key);
int state_number(std::string_view key);
int walk_number(std::string_view key);
int stream_number(std::string_view key);

// A liquid-volume limit (meas 0 in the table) as its vessel's level
// measurement reads it: the level measurement (8, 12 or 15; 0 for the
// limits that read a measurement themselves) and the threshold in percent
// of that instrument's span (base-case span), from the level instruments'
// own offsets and spans. The trends of the levels are in percent; the
// limits are in m3.
int limit_level_meas(int k);
double limit_level_percent(int k);

// The pre-alarm threshold of limit k in the limit's unit:
// base + kPreAlarmFraction * (threshold - base). For a liquid-volume limit,
// limit_pre_alarm_percent gives it in percent of its level instrument's
// span, as limit_level_percent gives the threshold (it throws for the
// limits that read a measurement themselves).
// limit_pre_alarm_clear and limit_pre_alarm_clear_percent: the same at
// kPreAlarmClearFraction, where a raised pre-alarm clears.
double limit_pre_alarm(int k);
double limit_pre_alarm_percent(int k);
double limit_pre_alarm_clear(int k);
double limit_pre_alarm_clear_percent(int k);

}  // namespace plantsim
