#include "disturbances/random_lanes.h"

namespace plant {
namespace {

// The portable code: the lanes' seeds in one array, every draw of every
// lane before the next draw, so that the lanes' chains run side by side.
void add_gauss_noise_portable(const NoiseLane* lanes, int count, int first, int last) {
  using namespace random_detail;
  double seed[kMaxNoiseLanes], sum[kMaxNoiseLanes];
  for (int j = 0; j < count; ++j) seed[j] = *lanes[j].seed;
  for (int k = first; k <= last; ++k) {
    for (int j = 0; j < count; ++j) sum[j] = 0.0;
    for (int draw = 1; draw <= 12; ++draw)
      for (int j = 0; j < count; ++j) {
        seed[j] = next_seed_double(seed[j]);
        sum[j] = sum[j] + seed[j];  // whole numbers below 2^36: exact
      }
    for (int j = 0; j < count; ++j) {
      const NoiseLane& lane = lanes[j];
      const double centred = sum[j] * kScale - 6.0;
      lane.values[k - 1] = lane.values[k - 1] + centred * lane.sigma[k - 1] * lane.scale;
    }
  }
  for (int j = 0; j < count; ++j) *lanes[j].seed = seed[j];
}

}  // namespace

void add_gauss_noise_lanes(const NoiseLane* lanes, int count, int first, int last, LaneCode code) {
  if (count <= 0) return;
  if (code == LaneCode::wide && wide_lanes_available())
    lanes_detail::add_gauss_noise_wide(lanes, count, first, last);
  else
    add_gauss_noise_portable(lanes, count, first, last);
}

}  // namespace plant
