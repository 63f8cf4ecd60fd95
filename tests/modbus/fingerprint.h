// Everything a Modbus request could change in a served session, as bits:
// the plant's packed state, valve commands and time, the flags, the
// controller's parameters and state, the step count and the log's length.
// Two fingerprints are equal exactly when memcmp finds them so.
#pragma once

#include <cstring>
#include <vector>

#include "live_plant.h"
#include "plantsim/control.h"

namespace plantsim::modbus::testing {

// Call with live.mutex() held, or with no other thread about.
inline std::vector<double> fingerprint(LivePlant& live) {
  const Session& s = live.session();
  const PlantSnapshot p = s.plant().snapshot();
  std::vector<double> f(p.packed.data(), p.packed.data() + kPackedCount);
  f.insert(f.end(), p.state.data(), p.state.data() + kStateCount);
  f.insert(f.end(), p.mv.data(), p.mv.data() + kValveCount);
  f.push_back(p.time_h);
  for (int k = 1; k <= kFlagCount; ++k) f.push_back(s.plant().disturbance(k));
  if (s.controller()) {
    std::vector<double> c(kControllerPackedCount);
    pack_controller(s.controller()->params(), s.controller()->state(), c.data());
    f.insert(f.end(), c.begin(), c.end());
  }
  f.push_back(double(s.steps()));
  f.push_back(double(s.log().size()));
  return f;
}

inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), 8 * a.size()) == 0;
}

}  // namespace plantsim::modbus::testing
