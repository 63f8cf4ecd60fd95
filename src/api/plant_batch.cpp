// The public batch: the checks at the boundary, then the model's step of
// several plants together (model/batch.h), in groups on the stack.
#include "plantsim/plant_batch.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "api/plant_access.h"
#include "model/batch.h"

namespace plantsim {

// The result is settled once: code_ ends up wide or portable, never automatic, and step relies on
// that. Asking for wide where wide_available() is false gives portable instead of an error.
PlantBatch::PlantBatch(BatchCode code) {
  const bool wide = code == BatchCode::wide || (code == BatchCode::automatic && wide_available());
  code_ = wide && wide_available() ? BatchCode::wide : BatchCode::portable;
}

bool PlantBatch::wide_available() { return plant::wide_lanes_available(); }

void PlantBatch::step(Plant* const* plants, std::size_t count) const {
  if (count == 0) return;
  if (plants == nullptr) throw std::invalid_argument("plant batch: no plants given");
  // Every plant is checked before the first one moves, so a throw from this loop leaves the whole
  // batch unstepped. Comparing each pointer with those before it takes time that grows with the
  // square of count.
  for (std::size_t k = 0; k < count; ++k) {
    if (plants[k] == nullptr)
      throw std::invalid_argument("plant batch: plant " + std::to_string(k) + " is null");
    (void)entry_point(*plants[k]);  // throws for a moved-from plant
    for (std::size_t i = 0; i < k; ++i)
      if (plants[i] == plants[k])
        throw std::invalid_argument("plant batch: plants " + std::to_string(i) + " and " +
                                    std::to_string(k) + " are the same plant; a batch steps each once");
  }
  if (count == 1) return plants[0]->step(1);
  const plant::LaneCode code = code_ == BatchCode::wide ? plant::LaneCode::wide : plant::LaneCode::portable;
  constexpr int kGroup = plant::kMaxNoiseLanes;
  plant::EntryPoint* lanes[kGroup];
  std::int32_t state_counts[kGroup];
  // The last group takes what is left: if kGroup were 8, 20 plants would go as 8, 8 and 4.
  for (std::size_t first = 0; first < count; first += kGroup) {
    const int n = int(std::min<std::size_t>(kGroup, count - first));
    for (int j = 0; j < n; ++j) {
      lanes[j] = &entry_point(*plants[first + j]);
      state_counts[j] = plants[first + j]->state_count();
    }
    plant::step_together(lanes, state_counts, n, code);
    // The clocks move here, by one step per plant, once the group's joint step has returned.
    for (int j = 0; j < n; ++j) lanes[j]->time = lanes[j]->time + kStepHours;
  }
}

}  // namespace plantsim
