// Experimental variables of a plant beside its exact model: how strong each
// disturbance is, how noisy the sensors are, and whether the random walks
// and the sensor noise share one random generator or draw from two.
//
// With every field at its default a plant is the exact model, bit for bit:
// one generator serves the walks and all noise in one interleaved stream,
// every disturbance has its full size. None of this lives in the packed
// state (plant.h), so the plug-ins and every stored packed state are
// unaffected; a Plant keeps its options beside it and copies them with it.
//
// What an intensity scales, by kind of flag (the flag must also be on):
//   steps 1-5        the change from the base value (0.5: half the step)
//   losses 6, 7      the share lost: flag 6 the feed 3 flow lost (at most 1,
//                    the whole flow), flag 7 the 20 % reduction of feed 4
//                    (at most 5, the whole flow)
//   walks 8-13, 16   the deviation of each segment's end value from the base
//                    value (the slope deviations are 0 for every walk), so the
//                    walk's excursion from its base scales with it
//   pulses 17, 18, 20  the pulse height (and the height at which a pulse turns
//                    back, so a pulse keeps its shape at every size)
//   stiction 14, 15, 19  the stiction band of the valves the flag makes sticky
// Intensity 0 with the flag on gives the same states, measurements and
// walk values, bit for bit, as the flag off: the walks draw the same
// numbers either way. Only the packed flags differ (the flag stays on).
#pragma once

#include <cstdint>
#include <string>

#include "plantsim/names.h"
#include "plantsim/one_based.h"

namespace plantsim {

enum class RandomStreams : std::int32_t {
  single = 0,  // one generator for walks, measurement and analyzer noise (the exact model)
  split = 1,   // walks from the plant's seed, all noise from a second generator (noise_seed)
};
const char* random_streams_name(RandomStreams s);  // "single", "split"

// The noise generator's seed when none is given: odd, and far from the
// walks' base seed 1431655765 in the generator's sequence.
constexpr std::uint32_t kDefaultNoiseSeed = 2654435769u;

namespace detail {
constexpr OneBased<double, kFlagCount> all_ones() {
  OneBased<double, kFlagCount> a{};
  for (int k = 0; k < kFlagCount; ++k) a.v[k] = 1.0;
  return a;
}
}  // namespace detail

struct PlantOptions {
  OneBased<double, kFlagCount> intensity = detail::all_ones();  // per flag, >= 0 (see above); 1 full size
  double meas_noise_scale = 1;      // factor on the noise of meas 1-22, >= 0; 0 noise-free
  double analyzer_noise_scale = 1;  // factor on the noise of meas 23-41 (analyzers), >= 0
  RandomStreams streams = RandomStreams::single;  // one generator or two
  std::uint32_t noise_seed = kDefaultNoiseSeed;   // 1..4294967295, the noise generator's seed (split)

  // true when every field is at its default: the plant is the exact model.
  bool is_default() const;
};

// Largest intensity a flag accepts (kMaxIntensity of names.h): 1 for flag 6
// and 5 for flag 7 (beyond, the feed flow would turn negative); for the
// others the bound below which the model's readings were found to stay
// finite, with a decade of margin (docs/options.md).
double max_intensity(int flag);

// Checks every field and throws std::invalid_argument naming the field
// ("intensity[6]", "meas_noise_scale", "analyzer_noise_scale", "streams",
// "noise_seed") with what was given and what is allowed.
void check_plant_options(const PlantOptions& o);

// The same checks one value at a time, for readers that know the key a
// value came from; each throws std::invalid_argument naming `key`.
void check_intensity(int flag, double value, const char* key);
// An intensity before its flag is known: finite, 0 or more.
void check_any_intensity(double value, const char* key);
void check_noise_scale(double value, const char* key);
void check_seed(double value, const char* key);  // 1..4294967295, whole
// "single" or "split"; anything else throws naming `key`.
RandomStreams random_streams_from_name(const std::string& name, const char* key);

}  // namespace plantsim
