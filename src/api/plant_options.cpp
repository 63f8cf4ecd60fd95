// Checks and names of the plant's experimental options (plant_options.h).
#include "plantsim/plant_options.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "api/range_check.h"
#include "plantsim/number_text.h"
#include "plantsim/plant.h"

namespace plantsim {

// Any value other than split reads as "single", even one outside the enum, so check_plant_options
// tests the value itself.
const char* random_streams_name(RandomStreams s) {
  return s == RandomStreams::split ? "split" : "single";
}

// Intensities are numbered from 1 like the flags, so entry 0 is not looked at. A NaN intensity is
// unequal to 1.0 and makes the options non-default.
bool PlantOptions::is_default() const {
  const PlantOptions d;
  for (int k = 1; k <= kFlagCount; ++k)
    if (!(intensity[k] == 1.0)) return false;
  return meas_noise_scale == d.meas_noise_scale && analyzer_noise_scale == d.analyzer_noise_scale &&
         streams == d.streams && noise_seed == d.noise_seed;
}

// The flag is 1-based and the table 0-based. The check comes first, so flag 0 throws
// std::out_of_range instead of reading before the table.
double max_intensity(int flag) {
  check_number("disturbance flag", flag, kFlagCount);
  return kMaxIntensity[flag - 1];
}

void check_intensity(int flag, double value, const char* key) {
  check_number("disturbance flag", flag, kFlagCount);
  const double top = max_intensity(flag);
  // Written as a negated range because NaN fails both comparisons and is thereby refused; value <
  // 0 || value > top would let it through.
  if (!(value >= 0.0 && value <= top))
    throw std::invalid_argument(std::string(key) + " " + message_number(value) +
                                " is not allowed: an intensity is a finite number of 0 or more, from 0 to " +
                                message_number(top) + " for flag " + std::to_string(flag) + " " +
                                disturbance(flag).key + " (1: full size, 0: none)");
}

// For callers that have a value but no flag to look up a maximum for: any finite size passes, and
// infinity needs the separate isfinite test because it is >= 0.
void check_any_intensity(double value, const char* key) {
  if (!(value >= 0.0 && std::isfinite(value)))
    throw std::invalid_argument(std::string(key) + " " + message_number(value) +
                                " is not allowed: an intensity is a finite number of 0 or more "
                                "(1: full size, 0: none)");
}

void check_noise_scale(double value, const char* key) {
  if (!(value >= 0.0 && std::isfinite(value)))
    throw std::invalid_argument(std::string(key) + " " + message_number(value) +
                                " is not allowed: a noise scale is a finite number of 0 or more "
                                "(1: the plant's noise, 0: none)");
}

void check_seed(double value, const char* key) {
  // The seed arrives as a double so that a fraction can still be seen: 2.5 lies in the range but
  // differs from its floor 2, and is refused. NaN already fails the range test.
  if (!(value >= 1.0 && value <= double(kSeedMax)) || value != std::floor(value))
    throw std::invalid_argument(std::string(key) + " " + message_number(value) +
                                " is not allowed: a seed is a whole number from 1 to 4294967295");
}

// Candidates are spelled by random_streams_name, so reading and printing a name cannot drift
// apart. Case counts: "Split" matches neither.
RandomStreams random_streams_from_name(const std::string& name, const char* key) {
  // The whole name: "split" followed by a NUL and more is not "split".
  for (RandomStreams s : {RandomStreams::single, RandomStreams::split})
    if (name == random_streams_name(s)) return s;
  throw std::invalid_argument(std::string(key) + " \"" + shown_name(name) +
                              "\" is not allowed: the random streams are \"single\" or \"split\"");
}

// Throws at the first bad option, intensities in flag order before the rest. The key names the
// entry, as in "intensity[3]".
void check_plant_options(const PlantOptions& o) {
  for (int k = 1; k <= kFlagCount; ++k)
    check_intensity(k, o.intensity[k], ("intensity[" + std::to_string(k) + "]").c_str());
  check_noise_scale(o.meas_noise_scale, "meas_noise_scale");
  check_noise_scale(o.analyzer_noise_scale, "analyzer_noise_scale");
  // An enum class can hold a number cast into it that matches no enumerator, so both valid values
  // are tested by name.
  if (o.streams != RandomStreams::single && o.streams != RandomStreams::split)
    throw std::invalid_argument("streams " + std::to_string(int(o.streams)) +
                                " is not allowed: the random streams are single or split");
  // Whole numbers up to 4294967295 are exact in a double, so the conversion changes no valid seed.
  check_seed(double(o.noise_seed), "noise_seed");
}

}  // namespace plantsim
