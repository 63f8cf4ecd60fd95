// plantsim: runs the plant from the command line (one run, or a dataset of
// many), or serves it live over Modbus/TCP. Exit codes: 0 done (a trip is
// a result), 1 a run failed, 2 bad input, 130 a dataset interrupted (rerun
// the same command to resume).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "commands.h"
#include "plantsim/dataset.h"
#include "plantsim/input_error.h"

namespace {

// Descriptors 0, 1 and 2 are opened on /dev/null where the caller closed
// them (2>&-): the first files this program opens would otherwise take
// their numbers, and progress lines meant for standard error would land in
// a run file. Done before anything is opened.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is fd itself, as the lower ones are open.
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) std::_Exit(plantsim::cli::kExitFailed);
  }
}

// Standard output is checked before the exit code says done: a full disk
// or a closed pipe there is a failed write too (> /dev/full).
int with_output_flushed(int rc) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return rc;
  const int e = errno;
  std::fprintf(stderr, "plantsim: cannot write standard output: %s\n", std::strerror(e));
  return rc == plantsim::cli::kExitOk ? plantsim::cli::kExitFailed : rc;
}

}  // namespace

int main(int argc, char** argv) {
  open_standard_descriptors();
  using namespace plantsim::cli;
  CLI::App app{"Dynamic simulation of a continuous chemical plant: single runs and labelled datasets."};
  app.require_subcommand(1);
  const auto run = add_run_command(app);
  const auto dataset = add_dataset_command(app);
#ifdef PLANTSIM_HAVE_MODBUS
  const auto serve = add_serve_command(app);
#endif
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "plantsim: " << e.what() << "\n";
    return kExitBadInput;
  }
  try {
    if (app.got_subcommand("dataset")) {
      catch_interrupts();
      return with_output_flushed(dataset());
    }
#ifdef PLANTSIM_HAVE_MODBUS
    if (app.got_subcommand("serve")) return with_output_flushed(serve());
#endif
    return with_output_flushed(run());
  } catch (const plantsim::Cancelled& e) {
    std::cerr << "plantsim: " << e.what() << "\n";
    return kExitInterrupted;
  } catch (const std::invalid_argument& e) {  // UsageError, InputError, NeedsForce, library checks
    std::cerr << "plantsim: " << e.what() << "\n";
    return kExitBadInput;
  } catch (const std::exception& e) {
    std::cerr << "plantsim: " << e.what() << std::endl;
    // Every file of ours is closed or removed by now. HDF5's exit handler
    // would try again to close a file whose close failed (a full disk) and
    // can crash doing so: leave without the exit handlers.
    std::fflush(nullptr);
    std::_Exit(kExitFailed);
  }
}
