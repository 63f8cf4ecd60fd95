// make_writer (dataset.h): the CSV writer is part of the library; the HDF5
// and MAT writers are modules loaded when a run first writes that format
// (format_module.h), or, in a build without modules (PLANT_FORMAT_MODULES
// off), linked in.
#include <stdexcept>

#include "writers.h"
#if defined(PLANT_FORMAT_MODULES)
#include "format_module.h"
#endif

namespace plantsim {

std::unique_ptr<RunWriter> make_writer(Format f, const std::string& path, long rows_hint,
                                       const std::string& shown_as) {
  switch (f) {
    case Format::csv: return make_csv_writer(path, shown_as);
#if defined(PLANT_FORMAT_MODULES)
    case Format::hdf5:
    case Format::mat: return load_format_module(f).make(path, rows_hint, shown_as);
#else
    case Format::hdf5: return make_hdf5_writer(path, rows_hint, shown_as);
    case Format::mat: return make_mat_writer(path, shown_as);
#endif
  }
  throw std::invalid_argument("unknown format");
}

std::unique_ptr<ImageWriter> make_image_writer(Format f, const std::string& name, long rows_hint) {
  if (f != Format::hdf5) throw std::invalid_argument(std::string("no file images of ") + format_name(f));
#if defined(PLANT_FORMAT_MODULES)
  const FormatModule& module = load_format_module(f);
  if (!module.make_image) throw std::runtime_error("the HDF5 writer module makes no file images: reinstall plantsim");
  return module.make_image(name, rows_hint);
#else
  return make_hdf5_image_writer(name, rows_hint);
#endif
}

void ready_image_writer(Format f) { make_image_writer(f, "plantsim-ready-image", 1).reset(); }

}  // namespace plantsim
