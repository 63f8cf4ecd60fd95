// Several independent plants stepped together in one thread:
//
//   std::vector<plantsim::Plant> plants(8);    // each with its own seed,
//   ...                                         // options, faults, valves
//   std::vector<plantsim::Plant*> lanes;        // the ones to step now
//   for (auto& p : plants) lanes.push_back(&p);
//   plantsim::PlantBatch batch;
//   batch.step(lanes);                          // one step of each
//
// Each plant ends bit for bit where its own step(1) would leave it,
// whatever the others are, on every code path and batch size; a batch of one
// is that step. The gain is the processor's: every stage of a step runs over
// all plants before the next, and the plants' random generators draw side
// by side, so that one plant's dependent chain of draws overlaps the
// others'. The set of plants may change from one step to the next (a plant
// that trips or ends its run leaves, a new one takes its place), and any of
// them may be written between two steps (set_mv, set_disturbance,
// set_packed, a controller's update...): the write acts from its next step.
#pragma once

#include <cstddef>
#include <vector>

namespace plantsim {

class Plant;

// Which code draws the batch's random numbers. Both give the same bits.
enum class BatchCode {
  automatic,  // wide where the processor has it, portable elsewhere
  portable,   // plain C++, on every platform
  wide,       // vector instructions (x86: AVX, else SSE2); portable where there are none
};

class PlantBatch {
 public:
  explicit PlantBatch(BatchCode code = BatchCode::automatic);

  // Whether this processor runs the wide code.
  static bool wide_available();
  // The code this batch runs: portable or wide.
  BatchCode code() const { return code_; }

  // One step of each of plants[0..count-1], as plants[k]->step(1) for each
  // k. The plants must be distinct: a null pointer or a plant named twice
  // throws std::invalid_argument, a moved-from plant std::logic_error,
  // before any plant steps.
  void step(Plant* const* plants, std::size_t count) const;
  void step(const std::vector<Plant*>& plants) const { step(plants.data(), plants.size()); }

 private:
  BatchCode code_;  // portable or wide, never automatic
};

}  // namespace plantsim
