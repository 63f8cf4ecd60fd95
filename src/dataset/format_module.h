// The HDF5 and MAT writers as modules loaded when a run first writes that
// format (format_modules.cpp), so that a process writing CSV, or nothing,
// never loads HDF5 or matio and the libraries they bring (a network stack
// among them). Each module exports plantsim_format_module(), which returns
// this table.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "plantsim/dataset.h"
#include "writers.h"

namespace plantsim {

// What a module and the library that loads it must agree on: the build's
// version and the sizes of the structures they pass. A module of another
// build is refused, not run.
struct FormatModuleStamp {
  const char* version;      // the project's version
  int layout;               // kRunFileLayout
  size_t run_meta_bytes;    // sizeof(RunMeta)
  size_t layout_bytes;      // sizeof(Layout)
  size_t scenario_bytes;    // sizeof(Scenario)
};

inline FormatModuleStamp this_build_stamp() {
  return {PLANT_FORMAT_MODULE_VERSION, kRunFileLayout, sizeof(RunMeta), sizeof(Layout), sizeof(Scenario)};
}

struct FormatModule {
  FormatModuleStamp stamp;  // the build that made the module
  // Makes a writer of the module's format, as make_writer does.
  std::unique_ptr<RunWriter> (*make)(const std::string& path, long rows_hint, const std::string& shown_as);
  // Makes a file image writer, as make_image_writer does; null where the
  // format has none (MAT).
  std::unique_ptr<ImageWriter> (*make_image)(const std::string& name, long rows_hint);
};

// The module of a format (hdf5 or mat), loaded the first time a writer of
// it is made and kept loaded. It is looked for in PLANTSIM_MODULE_DIR when
// that is set, else beside the program or library holding this code
// (format_modules.cpp says where). Throws std::runtime_error naming the
// module, where it was looked for and why it did not load.
const FormatModule& load_format_module(Format f);

}  // namespace plantsim

// The one symbol a module exports.
extern "C" const plantsim::FormatModule* plantsim_format_module();
