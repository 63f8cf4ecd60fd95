// Unit constants that several stages of the model share, each defined once.
// Both are single-precision values widened to double, as the model uses them.
#pragma once

namespace plant {

constexpr double kKelvinOffset = double(273.15f);      // K at 0 deg C (single precision)
constexpr double kCubicFeetPerM3 = double(35.3145f);   // ft3 in one m3 (single precision)

}  // namespace plant
