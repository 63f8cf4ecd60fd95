// The plant's experimental options on the command line of plantsim run:
// --intensity, --meas-noise, --analyzer-noise, --streams, --noise-seed.
#include <stdexcept>

#include "commands.h"
#include "plantsim/number_or_key.h"
#include "plantsim/plant_options.h"

namespace plantsim::cli {

namespace {

// A library refusal of the value of `option`, as a usage error naming it.
template <class Check>
void check_option(const std::string& option, Check check) {
  try {
    check("value");
  } catch (const std::exception& e) {
    throw UsageError(option + ": " + e.what());
  }
}

// FLAG=SIZE, the flag by number or key.
void parse_intensity(const std::string& text, PlantOptions& o) {
  const std::string opt = "--intensity " + text;
  const size_t eq = text.find('=');
  if (eq == std::string::npos) throw UsageError(opt + ": expected FLAG=SIZE, e.g. 1=0.5 or feed_3_loss=0.25");
  int flag = 0;
  check_option(opt, [&](const char*) { flag = number_or_key(NameTable::disturbance, text.substr(0, eq)); });
  const double v = parse_number(opt, text.substr(eq + 1));
  check_option(opt, [&](const char* k) { check_intensity(flag, v, k); });
  o.intensity[flag] = v;
}

}  // namespace

void add_plant_options(CLI::App* c, PlantOptionTexts& o) {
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

void apply_plant_options(const PlantOptionTexts& t, PlantOptions& o) {
  for (const std::string& i : t.intensities) parse_intensity(i, o);
  if (!t.meas_noise.empty()) {
    const double v = parse_number("--meas-noise", t.meas_noise);
    check_option("--meas-noise " + t.meas_noise, [&](const char* k) { check_noise_scale(v, k); });
    o.meas_noise_scale = v;
  }
  if (!t.analyzer_noise.empty()) {
    const double v = parse_number("--analyzer-noise", t.analyzer_noise);
    check_option("--analyzer-noise " + t.analyzer_noise, [&](const char* k) { check_noise_scale(v, k); });
    o.analyzer_noise_scale = v;
  }
  if (!t.streams.empty())
    check_option("--streams", [&](const char* k) { o.streams = random_streams_from_name(t.streams, k); });
  if (!t.noise_seed.empty())
    o.noise_seed = parse_seed("--noise-seed", t.noise_seed);
}

}  // namespace plantsim::cli
