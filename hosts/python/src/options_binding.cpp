// plantsim.PlantOptions: the plant's experimental options (intensity per
// disturbance flag, noise scales, random streams), checked by the library
// on every assignment, so a bad value raises ValueError naming its field.
#include <pybind11/stl.h>

#include "bindings.h"
#include "keys.h"
#include "plantsim/names.h"
#include "plantsim/plant_options.h"

namespace plantsim_python {

using plantsim::PlantOptions;

namespace {

// Turns a number or key into a flag number that may be used as an index. The methods here that
// take one flag go through it, so a bad key and a number outside the table both end as ValueError
// before the intensities are touched.
int flag_of(const NumberOrKey& k) {
  const int flag = number_of(k, plantsim::NameTable::disturbance);
  // Called only for the exception it throws; the entry it returns is not used. number_of passes a
  // plain number through as it is, so without this line a flag of 21 would go on to index the
  // intensities.
  plantsim::disturbance(flag);  // range check: 1..20
  return flag;
}

}  // namespace

void bind_options(py::module_& m) {
  py::class_<PlantOptions>(m, "PlantOptions", R"(Experimental options of a plant beside the exact model.

intensity: a size per disturbance flag (1 full, 0 none: 0.5 is half a
step, half a walk's excursion, half a pulse, half a stiction band; each
flag at most PlantOptions.max_intensity(flag), beyond which the model's
readings can turn non-finite; flag 6 at most 1, flag 7 at most 5). meas_noise_scale, analyzer_noise_scale:
factors on the noise of meas 1-22 and 23-41 (0: noise-free). streams:
"single" (one generator, the exact model) or "split" (the noise from a
second generator seeded by noise_seed). The defaults are the exact model.)")
      .def(py::init<>())
      .def("copy", [](const PlantOptions& o) { return PlantOptions(o); })
      .def("__copy__", [](const PlantOptions& o) { return PlantOptions(o); })
      .def_property("intensity", [](const PlantOptions& o) {
        // A copy, so writing into the returned array leaves the options as they are; a size
        // changes through set_intensity or by assigning all of them.
        return copy_of(o.intensity.data(), plantsim::kFlagCount);
      }, [](PlantOptions& o, py::handle values) {
        const auto v = exact_vector(values, plantsim::kFlagCount, "intensity");
        for (int k = 1; k <= plantsim::kFlagCount; ++k)  // all checked before any is kept
          plantsim::check_intensity(k, v.at(k - 1), ("intensity[" + std::to_string(k) + "]").c_str());
        // The intensities are indexed from 1 and the Python values from 0, so flag 6 takes
        // v.at(5).
        for (int k = 1; k <= plantsim::kFlagCount; ++k) o.intensity[k] = v.at(k - 1);
      }, "the 20 sizes (copy; index 0 is flag 1)")
      .def("set_intensity", [](PlantOptions& o, const NumberOrKey& k, double size) {
        const int flag = flag_of(k);
        // The message names the flag by its number even when the caller gave a key. The check
        // comes before the assignment, so a refused size leaves the old one in place.
        plantsim::check_intensity(flag, size, ("intensity[" + std::to_string(flag) + "]").c_str());
        o.intensity[flag] = size;
      }, py::arg("flag"), py::arg("size"), "size of one flag, by number 1..20 or key")
      .def_static("max_intensity", [](const NumberOrKey& k) { return plantsim::max_intensity(flag_of(k)); },
                  py::arg("flag"), "largest size a flag accepts, by number 1..20 or key")
      .def("intensity_of", [](const PlantOptions& o, const NumberOrKey& k) { return o.intensity[flag_of(k)]; },
           py::arg("flag"), "size of one flag, by number 1..20 or key")
      .def_property("meas_noise_scale", [](const PlantOptions& o) { return o.meas_noise_scale; },
                    [](PlantOptions& o, double v) {
                      // Throws before the assignment below, so the previous factor survives a
                      // refused value; the text is the field name for the message.
                      plantsim::check_noise_scale(v, "meas_noise_scale");
                      o.meas_noise_scale = v;
                    }, "factor on the noise of meas 1-22, >= 0")
      .def_property("analyzer_noise_scale", [](const PlantOptions& o) { return o.analyzer_noise_scale; },
                    [](PlantOptions& o, double v) {
                      plantsim::check_noise_scale(v, "analyzer_noise_scale");
                      o.analyzer_noise_scale = v;
                    }, "factor on the noise of the analyzers, meas 23-41, >= 0")
      .def_property("streams", [](const PlantOptions& o) { return plantsim::random_streams_name(o.streams); },
                    [](PlantOptions& o, const std::string& v) {
                      // If the name is refused, the exception leaves before the assignment and the
                      // streams stay as they were.
                      o.streams = plantsim::random_streams_from_name(v, "streams");
                    }, "\"single\" or \"split\"")
      .def_property("noise_seed", [](const PlantOptions& o) { return o.noise_seed; },
                    [](PlantOptions& o, double v) {
                      // The seed arrives as a double so that a fraction, a negative or a too large
                      // number reaches this check and gets its message, instead of failing in the
                      // argument conversion. The check must come before the cast: converting a
                      // double outside the range of uint32_t is undefined. The largest seed,
                      // 4294967295, is exact in a double.
                      plantsim::check_seed(v, "noise_seed");
                      o.noise_seed = std::uint32_t(v);
                    }, "seed of the noise generator (split streams), 1..4294967295")
      .def("is_default", &PlantOptions::is_default, "True when every option is the exact model's")
      .def("__repr__", [](const PlantOptions& o) {
        return std::string("<plantsim.PlantOptions ") + (o.is_default() ? "exact model" : "changed") +
               ", streams " + plantsim::random_streams_name(o.streams) + ">";
      });
}

}  // namespace plantsim_python
