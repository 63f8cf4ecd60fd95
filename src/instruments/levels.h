// The three level measurements: a vessel's liquid volume as percent of the
// span of its level instrument, meas = (volume - offset) / span * 100, in
// ft3. The measurements and the conversion of the volume limits into level
// percent (names.h: limit_level_percent) both read these numbers.
#pragma once

namespace plant {

struct LevelInstrument {
  int meas;           // the level measurement (8, 12 or 15)
  double offset_ft3;  // ft3, liquid volume at 0 % of span
  double span_ft3;    // ft3, volume from 0 % to 100 % of span
};

inline constexpr LevelInstrument kReactorLevel{8, double(84.6f), double(666.7f)};
inline constexpr LevelInstrument kSeparatorLevel{12, 27.5, 290.0};
// The stripper's span is a parameter of the data store; this is its base-case value.
inline constexpr LevelInstrument kStripperLevel{15, 78.25, 156.5};

}  // namespace plant
