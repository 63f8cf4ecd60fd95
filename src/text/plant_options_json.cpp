/*
 * Turns plant options into a JSON object, with the intensities, counted from 1, as an array.
 */
#include "text/plant_options_json.h"

#include "plantsim/names.h"

namespace plantsim {

Json plant_options_value(const PlantOptions& o) {
  Json j;
  // Fill this array before adding the next member, which may move it in memory.
  Json& intensity = j["intensity"] = Json::array();
  for (int k = 1; k <= kFlagCount; ++k) intensity.push_back(o.intensity[k]);
  j["meas_noise_scale"] = o.meas_noise_scale;
  j["analyzer_noise_scale"] = o.analyzer_noise_scale;
  j["streams"] = random_streams_name(o.streams);
  j["noise_seed"] = o.noise_seed;
  return j;
}

}  // namespace plantsim
