// The entry of a format module (format_module.h): compiled once into each
// module, with PLANT_MODULE_HDF5 or PLANT_MODULE_MAT saying which writer
// it carries.
#include "format_module.h"
#include "writers.h"

namespace {

std::unique_ptr<plantsim::RunWriter> make(const std::string& path, [[maybe_unused]] long rows_hint,
                                          const std::string& shown_as) {
#if defined(PLANT_MODULE_HDF5)
  return plantsim::make_hdf5_writer(path, rows_hint, shown_as);
#elif defined(PLANT_MODULE_MAT)
  return plantsim::make_mat_writer(path, shown_as);
#else
#error "a format module carries PLANT_MODULE_HDF5 or PLANT_MODULE_MAT"
#endif
}

#if defined(PLANT_MODULE_HDF5)
std::unique_ptr<plantsim::ImageWriter> make_image(const std::string& name, long rows_hint) {
  return plantsim::make_hdf5_image_writer(name, rows_hint);
}
#else
constexpr std::nullptr_t make_image = nullptr;
#endif

}  // namespace

extern "C" const plantsim::FormatModule* plantsim_format_module() {
  static const plantsim::FormatModule module{plantsim::this_build_stamp(), make, make_image};
  return &module;
}
