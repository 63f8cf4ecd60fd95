#include "model/batch.h"

#include "model/evaluation.h"
#include "physics/properties.h"

namespace plant {
namespace {

// The noise stage of a group: the lanes whose noise draws from a whole seed
// with a nonzero scale run side by side; the others (no noise at this
// evaluation, a scale of 0, a seed off the whole numbers) as alone.
void noise_together(EntryPoint* const* lanes, int count, LaneCode code) {
  NoiseLane side[kMaxNoiseLanes];
  int together = 0;
  for (int j = 0; j < count; ++j) {
    EntryPoint& e = *lanes[j];
    const Evaluation& ev = e.last;
    if (ev.shutdown_flag != 0 || !(ev.time > 0.0)) continue;  // no noise, as alone
    DataStore& s = e.store;
    double& seed = noise_generator(s);
    const double scale = s.options.meas_noise_scale;
    if (scale == 0.0 || !random_detail::is_whole_seed(seed)) {
      add_measurement_noise(s, ev);
      continue;
    }
    side[together++] = NoiseLane{&seed, s.meas.data(), s.process_block.noise_sigma.data(), scale};
  }
  add_gauss_noise_lanes(side, together, 1, plantsim::kContinuousMeas, code);
}

// The vessels of a group: the four temperature solves of every lane taken
// side by side, between the parts before and after them.
void vessels_together(EntryPoint* const* lanes, int count, LaneCode code) {
  static_assert(kMaxNoiseLanes * kVesselSolves <= kMaxTemperatureSolves, "a group's solves fit");
  // Zeroed first: GCC cannot see that the loop sets every solve it reads.
  TemperatureSolve solves[kMaxTemperatureSolves]{};
  for (int j = 0; j < count; ++j) {
    EntryPoint& e = *lanes[j];
    vessel_holdups_and_energies(e.store, e.state, e.last);
    vessel_temperature_solves(e.store, solves + kVesselSolves * j);
  }
  mixture_temperatures(solves, kVesselSolves * count, code);
  for (int j = 0; j < count; ++j) vessel_volumes_and_pressures(lanes[j]->store);
}

// Every stage of the evaluation over the group, in the evaluation's order.
void evaluate_group(EntryPoint* const* lanes, int count, LaneCode code) {
  for (const Stage stage : kStageOrder) {
    if (stage == Stage::Noise) {
      noise_together(lanes, count, code);
      continue;
    }
    if (stage == Stage::Vessels) {
      vessels_together(lanes, count, code);
      continue;
    }
    for (int j = 0; j < count; ++j) {
      EntryPoint& e = *lanes[j];
      run_stage(stage, e.store, e.state, e.last, e.deriv);
    }
  }
}

void step_group(EntryPoint* const* lanes, const int32_t* state_counts, int count, LaneCode code) {
  for (int j = 0; j < count; ++j) {
    EntryPoint& e = *lanes[j];
    if (e.packed_ahead) unpack_data_store(e.store, e.packed);
    e.packed_ahead = false;
    e.last.n = state_counts[j];
    e.last.time = e.time;
  }
  evaluate_group(lanes, count, code);
  for (int j = 0; j < count; ++j) {
    EntryPoint& e = *lanes[j];
    finish_step(e, state_counts[j], e.time);
  }
}

}  // namespace

void step_together(EntryPoint* const* lanes, const int32_t* state_counts, int count, LaneCode code) {
  for (int first = 0; first < count; first += kMaxNoiseLanes) {
    const int n = count - first < kMaxNoiseLanes ? count - first : kMaxNoiseLanes;
    step_group(lanes + first, state_counts + first, n, code);
  }
}

}  // namespace plant
