// The plant's experimental options on the command line of plantsim run:
// --intensity, --meas-noise, --analyzer-noise, --streams, --noise-seed.
#include <stdexcept>

#include "commands.h"
#include "plantsim/plant_options.h"
#include "plantsim/scenario_input.h"

namespace plantsim::cli {

namespace {

// One option's text read by the library (scenario_input.h); a refusal is a
// usage error naming the option and its text.
void set_option(PlantOptions& o, PlantOptionText option, const std::string& text) {
  // Underscores become hyphens so that a refusal shows the option as it is typed: meas_noise reads
  // --meas-noise.
  std::string name = plant_option_name(option);
  for (char& c : name)
    if (c == '_') c = '-';
  try {
    set_plant_option(o, option, text);
  } catch (const std::invalid_argument& e) {
    throw UsageError("--" + name + " " + text + ": " + e.what());
  }
}

}  // namespace

// Binds the options to the texts in o and converts nothing; apply_plant_options does that after
// parsing, so o must outlive the parse.
void add_plant_options(CLI::App* c, PlantOptionTexts& o) {
  // An option bound to a vector would otherwise go on taking the words after its value, the
  // scenario file among them. With extra arguments off, --intensity takes one value and is
  // repeated for more.
  c->add_option("--intensity", o.intensities,
                "FLAG=SIZE: size of a disturbance (number or key), 1 full, 0 none, 0.5 half the step, "
                "walk excursion, pulse height or stiction band")
      ->type_name("K=X")
      ->allow_extra_args(false);
  c->add_option("--meas-noise", o.meas_noise, "Factor on the noise of meas 1..22 (>= 0; 0: noise-free)")
      ->type_name("X");
  c->add_option("--analyzer-noise", o.analyzer_noise, "Factor on the noise of the analyzers, meas 23..41 (>= 0)")
      ->type_name("X");
  c->add_option("--streams", o.streams,
                "single (default: one generator, the exact model) or split (the noise from a second "
                "generator seeded by --noise-seed)")
      ->type_name("MODE");
  c->add_option("--noise-seed", o.noise_seed, "Seed of the noise generator in split mode (1..4294967295)")
      ->type_name("S");
}

// An empty text is skipped, so what the scenario file put into o stays. Intensities go in one by
// one in the order typed. The first refusal throws and leaves the settings before it applied, so o
// is not to be used after a throw.
void apply_plant_options(const PlantOptionTexts& t, PlantOptions& o) {
  for (const std::string& i : t.intensities) set_option(o, PlantOptionText::intensity, i);
  if (!t.meas_noise.empty()) set_option(o, PlantOptionText::meas_noise, t.meas_noise);
  if (!t.analyzer_noise.empty()) set_option(o, PlantOptionText::analyzer_noise, t.analyzer_noise);
  if (!t.streams.empty()) set_option(o, PlantOptionText::streams, t.streams);
  if (!t.noise_seed.empty()) set_option(o, PlantOptionText::noise_seed, t.noise_seed);
}

}  // namespace plantsim::cli
