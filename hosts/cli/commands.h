// The subcommands of plantsim and the exit codes they share.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "plantsim/plant_options.h"

namespace plantsim::cli {

constexpr int kExitOk = 0;        // done; a trip is a result
constexpr int kExitFailed = 1;    // a run failed (write error, full disk, ...)
constexpr int kExitBadInput = 2;  // bad command line, scenario or grid file
constexpr int kExitTripped = 3;   // the run tripped and --fail-on-trip was given
// Stopped by a signal: 128 + its number, as a shell reports it (130 SIGINT, 143 SIGTERM).
constexpr int kExitSignalBase = 128;

// A command-line value that is wrong: the message names the option and why.
class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Each adds its subcommand and returns the function that runs it after parsing.
std::function<int()> add_run_command(CLI::App& app);
std::function<int()> add_dataset_command(CLI::App& app);
std::function<int()> add_info_command(CLI::App& app);
#ifdef PLANTSIM_HAVE_MODBUS
std::function<int()> add_serve_command(CLI::App& app);  // built with libmodbus
#endif

// Strict readers of option values; throw UsageError naming the option.
double parse_number(const std::string& option, const std::string& text);
// A whole number in lo..hi; `why` says what is allowed.
long parse_whole(const std::string& option, const std::string& text, double lo, double hi,
                 const std::string& why);
// A generator seed, 1 to kSeedMax; errors name "option text".
std::uint32_t parse_seed(const std::string& option, const std::string& text);

// The plant's experimental options as given on the command line (texts,
// read strictly by apply_plant_options on top of a scenario's options).
struct PlantOptionTexts {
  std::vector<std::string> intensities;  // FLAG=SIZE, each
  std::string meas_noise;                // factor, "" when not given
  std::string analyzer_noise;            // factor
  std::string streams;                   // single or split
  std::string noise_seed;                // 1..4294967295
};
void add_plant_options(CLI::App* command, PlantOptionTexts& texts);
// Throws UsageError naming the option for a bad value.
void apply_plant_options(const PlantOptionTexts& texts, PlantOptions& options);

// The check that a file named on the command line exists, without a second
// FILE after the option's own value name in the help.
CLI::Validator existing_file();

// True when stderr is a terminal (progress lines are shown only then).
bool progress_wanted();

// Turns true on SIGINT or SIGTERM once catch_interrupts() has run: a run or
// a dataset then stops between steps, removes its temporary files and exits
// with kExitSignalBase + interrupt_signal().
const std::atomic<bool>& interrupted();
int interrupt_signal();  // the signal that set interrupted(), 0 before one came
void catch_interrupts();

}  // namespace plantsim::cli
