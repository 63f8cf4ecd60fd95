// What each disturbance flag acts on, in one table. Flags 1-7 are steps and
// losses whose formulas live in the stages they change (the disturbed
// inputs and the feed flows); the others switch random-walk processes on or
// make valves sticky. The names table (plantsim/names.h) says the same in
// words.
#pragma once

#include "model/data_store.h"

namespace plant {

// A flag with neither walks nor valves is a step or a loss.
struct FlagEffect {
  int walks[2];   // random-walk processes the flag enables (0: none)
  int valves[4];  // valves the flag makes sticky (0: none)
};

// clang-format off
inline constexpr FlagEffect kFlagEffects[kFlags] = {
  {{0, 0},   {0, 0, 0, 0}},    //  1 feed 4 composition step
  {{0, 0},   {0, 0, 0, 0}},    //  2 feed 4 composition step
  {{0, 0},   {0, 0, 0, 0}},    //  3 feed 1 temperature step
  {{0, 0},   {0, 0, 0, 0}},    //  4 reactor coolant inlet step
  {{0, 0},   {0, 0, 0, 0}},    //  5 separator coolant inlet step
  {{0, 0},   {0, 0, 0, 0}},    //  6 feed 3 lost
  {{0, 0},   {0, 0, 0, 0}},    //  7 feed 4 reduced
  {{1, 2},   {0, 0, 0, 0}},    //  8 feed 4 composition
  {{3, 0},   {0, 0, 0, 0}},    //  9 feed 1 temperature
  {{4, 0},   {0, 0, 0, 0}},    // 10 feed 4 temperature
  {{5, 0},   {0, 0, 0, 0}},    // 11 reactor coolant inlet
  {{6, 0},   {0, 0, 0, 0}},    // 12 separator coolant inlet
  {{7, 8},   {0, 0, 0, 0}},    // 13 reaction rate factors
  {{0, 0},   {10, 0, 0, 0}},   // 14 reactor coolant valve
  {{0, 0},   {11, 0, 0, 0}},   // 15 separator coolant valve
  {{9, 0},   {0, 0, 0, 0}},    // 16 stripper heating flow
  {{10, 0},  {0, 0, 0, 0}},    // 17 reactor cooling pulses
  {{11, 0},  {0, 0, 0, 0}},    // 18 separator cooling pulses
  {{0, 0},   {5, 7, 8, 9}},    // 19 four process valves
  {{12, 0},  {0, 0, 0, 0}},    // 20 reactor outflow pulses
};
// clang-format on

// The flag that enables each walk process, derived from the table.
struct WalkFlags {
  int flag[kWalks + 1];  // flag[i] for process i; flag[0] unused
};
constexpr WalkFlags walk_flags() {
  WalkFlags w{};
  for (int k = 1; k <= kFlags; ++k)
    for (int i : kFlagEffects[k - 1].walks)
      if (i != 0) w.flag[i] = k;
  return w;
}
inline constexpr WalkFlags kWalkFlags = walk_flags();

// Each sticky valve with the flag that makes it sticky, derived from the
// table, in flag order.
struct StickyValves {
  int count;
  int valve[kValves];
  int flag[kValves];
};
constexpr StickyValves sticky_valves() {
  StickyValves s{};
  for (int k = 1; k <= kFlags; ++k)
    for (int v : kFlagEffects[k - 1].valves)
      if (v != 0) {
        s.valve[s.count] = v;
        s.flag[s.count] = k;
        ++s.count;
      }
  return s;
}
inline constexpr StickyValves kStickyValves = sticky_valves();

}  // namespace plant
