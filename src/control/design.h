// The structure of the base design: what each loop reads and what it moves.
// One table, read by the update law and the setpoint changes; the loop
// name table repeats its measurement and valve columns (checked there).
#pragma once

#include "numerics/float_model.h"
#include "plantsim/control.h"

namespace plantsim {
namespace control {

// Loop numbers of the base design (1-based, as in loop_name).
enum LoopId : int {
  kReactorTemp = 1,
  kSeparatorLevel,
  kStripperLevel,
  kReactorPressure,
  kReactorLevel,
  kProduction,
  kPurgeA,
  kPurgeC,
  kProductG,
  kPressureOverride,
  kSeparatorTemp,
  kStripperTemp,
};
static_assert(kStripperTemp == kControllerLoopCount, "one design entry per loop");

// How a loop's output reaches the plant.
enum class Output : int {
  kValve,           // output is the valve command, percent
  kRatioValve,      // output is the valve command at 100 % production; valve = output * index / 100
  kProductionIndex, // output is the production index, percent of base; drives a valve as kRatioValve
  kCut,             // output is the production cut of the pressure override, percent
  kSetpoint,        // output is the setpoint of another loop (cascade)
};

struct LoopDesign {
  int meas;          // measurement it reads, 1..41
  Output output;     // how its output acts
  int valve;         // valve it writes (kValve, kRatioValve, kProductionIndex); 0 otherwise
  int target;        // loop whose setpoint it moves (kSetpoint); 0 otherwise
  int analyzer;      // 0: continuous; 1, 2: sampled analyzer group (acts once per new value)
};

// clang-format off
inline constexpr LoopDesign kDesign[kControllerLoopCount] = {
  { 9, Output::kValve,           10, 0, 0},  // reactor temperature -> reactor coolant
  {12, Output::kValve,            7, 0, 0},  // separator level -> separator underflow
  {15, Output::kValve,            8, 0, 0},  // stripper level -> product valve
  { 7, Output::kValve,            6, 0, 0},  // reactor pressure -> purge
  { 8, Output::kSetpoint,         0, kSeparatorTemp, 0},  // reactor level -> separator temperature
  {17, Output::kProductionIndex,  1, 0, 0},  // production -> production index (feed 1)
  {29, Output::kRatioValve,       3, 0, 1},  // component 1 in the purge -> feed 3
  {31, Output::kRatioValve,       4, 0, 1},  // component 3 in the purge -> feed 4
  {40, Output::kRatioValve,       2, 0, 2},  // component 7 in the product -> feed 2
  { 7, Output::kCut,              0, 0, 0},  // reactor pressure high -> production cut
  {11, Output::kValve,           11, 0, 0},  // separator temperature -> separator coolant
  {18, Output::kValve,            9, 0, 0},  // stripper temperature -> stripper heating
};
// clang-format on

inline const LoopDesign& design(int k) { return kDesign[k - 1]; }

// The cascade loop whose output is loop k's setpoint; 0 if none.
constexpr int outer_loop(int k) {
  for (int j = 1; j <= kControllerLoopCount; ++j)
    if (kDesign[j - 1].output == Output::kSetpoint && kDesign[j - 1].target == k) return j;
  return 0;
}

}  // namespace control
}  // namespace plantsim
