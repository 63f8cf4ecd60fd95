// Several plants stepped together in one thread: each stage of the
// evaluation runs over every plant before the next stage, and the
// measurement noise draws the plants' generators side by side. Each plant
// ends bit for bit where step_store of one step would leave it.
#pragma once

#include <cstdint>

#include "disturbances/random_lanes.h"
#include "model/plant.h"

namespace plant {

// One Euler step of one second of each of lanes[0..count-1] from its own
// time, integrating the first trunc(state_counts[j]) states of lane j: what
// step_store(*lanes[j], state_counts[j], 1) does, lane by lane, time left to
// the caller. The lanes are distinct plants; any number of them (taken in
// groups of kMaxNoiseLanes).
void step_together(EntryPoint* const* lanes, const int32_t* state_counts, int count, LaneCode code);

}  // namespace plant
