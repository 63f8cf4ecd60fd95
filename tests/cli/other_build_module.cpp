// A format module as another build of plantsim would make it: the entry
// is there, its stamp is not this build's. loaded_libraries.sh checks that
// it is refused, not run.
#include "dataset/format_module.h"

extern "C" const plantsim::FormatModule* plantsim_format_module() {
  static const plantsim::FormatModule module{{"0.0.0-another-build", plantsim::kRunFileLayout, 0, 0, 0}, nullptr, nullptr};
  return &module;
}
