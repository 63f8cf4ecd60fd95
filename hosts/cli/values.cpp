// Reading numbers and times from the command line, strictly.
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cmath>

#include "commands.h"
#include "plantsim/plant.h"
#include "plantsim/scenario.h"

namespace plantsim::cli {

CLI::Validator existing_file() { return CLI::Validator(CLI::ExistingFile).description(""); }

// The whole text has to be the number: from_chars skips no blanks and takes no leading plus sign,
// so ' 5' and '+5' are refused whatever the locale.
double parse_number(const std::string& option, const std::string& text) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  // Stopping short of end refuses '12x', and 1e999, too large for a double, comes back with an
  // error code. The finite test is still needed because from_chars accepts 'inf' and 'nan'.
  if (text.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
    throw UsageError(option + ": '" + text + "' is not a number");
  return v;
}

// Both bounds are themselves allowed. 1e3 passes as 1000, while 2.5 fails the trunc comparison.
long parse_whole(const std::string& option, const std::string& text, double lo, double hi,
                 const std::string& why) {
  const double v = parse_number(option, text);
  // Range first: only then is the conversion to an integer defined.
  if (v < lo || v > hi || std::trunc(v) != v) throw UsageError(option + ": " + why);
  return long(v);
}

std::uint32_t parse_seed(const std::string& option, const std::string& text) {
  return std::uint32_t(parse_whole(option + " " + text, text, 1, double(kSeedMax),
                                   "the seed must be a whole number from 1 to " + std::to_string(kSeedMax)));
}

bool progress_wanted() { return isatty(STDERR_FILENO) == 1; }

namespace {
// The only things a signal handler touches: lock-free atomics.
std::atomic<bool> interrupt_flag{false};
std::atomic<int> interrupt_number{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
extern "C" void on_interrupt(int sig) {
  // The number is stored before the flag, so code that sees the flag set finds the signal number
  // already there.
  interrupt_number = sig;
  interrupt_flag = true;
}
}  // namespace

const std::atomic<bool>& interrupted() { return interrupt_flag; }
int interrupt_signal() { return interrupt_number; }

void catch_interrupts() {
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
}

}  // namespace plantsim::cli
