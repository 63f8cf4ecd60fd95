// The model's working data behind a Plant, for the library's own tests,
// benchmarks and tools that drive the model as the plug-ins do. Hosts use
// the Plant's public calls instead.
#pragma once

#include "model/plant.h"
#include "plantsim/plant.h"

namespace plantsim {
namespace detail {

struct PlantAccess {
  static plant::EntryPoint& entry_point(Plant& p) { return p.io(); }
  static const plant::EntryPoint& entry_point(const Plant& p) { return p.io(); }
};

}  // namespace detail

inline plant::EntryPoint& entry_point(Plant& p) { return detail::PlantAccess::entry_point(p); }
inline const plant::EntryPoint& entry_point(const Plant& p) {
  return detail::PlantAccess::entry_point(p);
}

}  // namespace plantsim
