// Whole step indices of times in hours (scenario.h): part of the library
// itself, for every host and tool that schedules a change by its time.
#include <cmath>
#include <stdexcept>
#include <string>

#include "numerics/float_model.h"
#include "plantsim/scenario.h"

namespace plantsim {

long step_index(double hours) {
  if (!std::isfinite(hours) || hours < 0 || hours > kMaxHours)
    throw std::invalid_argument("a time must be finite, from 0 to " + std::to_string(long(kMaxHours)) + " h");
  const double seconds = hours * 3600.0;
  const double nearest = std::round(seconds);
  // Conversions truncate toward zero; both values are whole and in range.
  if (std::fabs(seconds - nearest) <= 1e-6) return long(nearest);
  return long(std::ceil(seconds));
}

}  // namespace plantsim
