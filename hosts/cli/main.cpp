// plantsim: runs the plant from the command line (one run, or a dataset of
// many), or serves it live over Modbus/TCP. Exit codes: 0 done (a trip is a result), 1 a run failed, 2 bad
// input, 130 a dataset interrupted (rerun the same command to resume).
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "commands.h"
#include "plantsim/dataset.h"
#include "plantsim/input_error.h"

int main(int argc, char** argv) {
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
      return dataset();
    }
#ifdef PLANTSIM_HAVE_MODBUS
    if (app.got_subcommand("serve")) return serve();
#endif
    return run();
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
