// The plant's options as a host's user writes them: --intensity 6=0.5 on
// the command line, 'intensity', '6=0.5' in Octave.
#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <string>

#include "plantsim/names.h"
#include "plantsim/number_or_key.h"
#include "plantsim/scenario_input.h"
#include "numerics/float_model.h"

namespace plantsim {

namespace {

// The key the library's checks name the value by: the option and its text
// come before it in every host's message.
constexpr const char* kValue = "value";

double number_of(std::string_view text) {
  const std::optional<double> v = decimal_number(text);
  if (!v) throw std::invalid_argument("'" + std::string(text) + "' is not a number");
  return *v;
}

}  // namespace

const char* plant_option_name(PlantOptionText o) {
  // In the order of the enum.
  static constexpr const char* kNames[] = {"intensity", "meas_noise", "analyzer_noise", "streams", "noise_seed"};
  const auto i = std::size_t(o);
  return i < std::size(kNames) ? kNames[i] : "";
}

void set_plant_option(PlantOptions& o, PlantOptionText option, std::string_view text) {
  switch (option) {
    case PlantOptionText::intensity: {
      const size_t eq = text.find('=');
      if (eq == std::string_view::npos)
        throw std::invalid_argument("expected FLAG=SIZE, e.g. 1=0.5 or feed_3_loss=0.25");
      const int flag = number_or_key(NameTable::disturbance, text.substr(0, eq));
      const double v = number_of(text.substr(eq + 1));
      check_intensity(flag, v, kValue);
      o.intensity[flag] = v;
      return;
    }
    case PlantOptionText::meas_noise:
    case PlantOptionText::analyzer_noise: {
      const double v = number_of(text);
      check_noise_scale(v, kValue);
      (option == PlantOptionText::meas_noise ? o.meas_noise_scale : o.analyzer_noise_scale) = v;
      return;
    }
    case PlantOptionText::streams:
      o.streams = random_streams_from_name(std::string(text), kValue);
      return;
    case PlantOptionText::noise_seed: {
      const double v = number_of(text);
      check_seed(v, kValue);
      // Whole and within 1..kSeedMax: the conversion is exact.
      o.noise_seed = std::uint32_t(v);
      return;
    }
  }
}

}  // namespace plantsim
