// plantsim: runs the plant from the command line (one run, or a dataset of
// many), lists its tables, or serves it live over Modbus/TCP. Exit codes:
// 0 done (a trip is a result), 1 a run failed, 2 bad input, 3 a trip under
// --fail-on-trip, 128 + the signal when interrupted (130 SIGINT, 143
// SIGTERM; a dataset resumes when rerun; serve stops cleanly and exits 0).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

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

using namespace plantsim::cli;

// A first word that is no command: say so, and which commands there are
// (the parser alone would only ask for a command).
bool known_first_word(const CLI::App& app, int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return true;
  std::string commands;
  for (const CLI::App* c : app.get_subcommands({})) {
    if (c->get_name() == argv[1]) return true;
    commands += (commands.empty() ? "" : ", ") + c->get_name();
  }
  std::cerr << "plantsim: unknown command '" << argv[1] << "'; the commands are " << commands
            << " (plantsim help COMMAND shows one)\n";
  return false;
}

// Edits (insertions, deletions, substitutions) that turn a into b.
size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// An option of no command ("--fualt"): say so and name the nearest one. The
// parser alone would let the optional scenario take the stray option's
// value and report that as a missing file.
bool known_options(const CLI::App& app, int argc, char** argv) {
  const bool verb = argc >= 2 && argv[1][0] != '-';
  const CLI::App* command = &app;
  if (verb)
    for (const CLI::App* c : app.get_subcommands({}))
      if (c->get_name() == argv[1]) command = c;
  for (int i = verb ? 2 : 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;  // only operands follow
    if (arg.size() <= 2 || arg.compare(0, 2, "--") != 0) continue;
    const std::string name = arg.substr(0, arg.find('='));
    if (command->get_option_no_throw(name) != nullptr) continue;
    std::string nearest;
    size_t best = std::string::npos;
    for (const CLI::Option* o : command->get_options())
      for (const std::string& l : o->get_lnames()) {
        // An option it begins (--vers for --version) is the nearest.
        const std::string candidate = "--" + l;
        const size_t d = candidate.compare(0, name.size(), name) == 0 ? 0 : edit_distance(name, candidate);
        if (d < best) best = d, nearest = candidate;
      }
    const std::string who = verb ? "plantsim " + command->get_name() : "plantsim";
    std::cerr << who << ": unknown option '" << name << "'";
    if (!nearest.empty()) std::cerr << "; did you mean '" << nearest << "'?";
    std::cerr << " (" << (verb ? "plantsim help " + command->get_name() : "plantsim help") << " lists the options)\n";
    return false;
  }
  return true;
}

// plantsim help [COMMAND]: the help of the program or of one command.
void add_help_command(CLI::App& app, std::string& topic) {
  CLI::App* c = app.add_subcommand("help", "Show this help, or the help of one command");
  c->add_option("command", topic, "Command to explain")->type_name("COMMAND");
}

}  // namespace

int main(int argc, char** argv) {
  open_standard_descriptors();
  CLI::App app{"plantsim " PLANTSIM_VERSION
               ": dynamic simulation of a continuous chemical plant, single runs and labelled datasets."};
  app.set_version_flag("--version", "plantsim " PLANTSIM_VERSION, "Print the version and exit");
  app.require_subcommand(1);
  const auto run = add_run_command(app);
  const auto dataset = add_dataset_command(app);
  const auto info = add_info_command(app);
#ifdef PLANTSIM_HAVE_MODBUS
  const auto serve = add_serve_command(app);
#endif
  std::string topic;
  add_help_command(app, topic);
  if (!known_first_word(app, argc, argv) || !known_options(app, argc, argv)) return kExitBadInput;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "plantsim: " << e.what() << "\n";
    return kExitBadInput;
  }
  try {
    if (app.got_subcommand("help")) {
      const CLI::App* about = &app;
      if (!topic.empty()) {
        try {
          about = app.get_subcommand(topic);
        } catch (const CLI::OptionNotFound&) {
          std::cerr << "plantsim help: unknown command '" << topic << "'\n";
          return kExitBadInput;
        }
      }
      std::cout << app.get_formatter()->make_help(about, about->get_name(), CLI::AppFormatMode::Normal);
      return with_output_flushed(kExitOk);
    }
    if (app.got_subcommand("info")) return with_output_flushed(info());
#ifdef PLANTSIM_HAVE_MODBUS
    if (app.got_subcommand("serve")) return with_output_flushed(serve());
#endif
    catch_interrupts();
    return with_output_flushed(app.got_subcommand("dataset") ? dataset() : run());
  } catch (const plantsim::Cancelled& e) {
    std::cerr << "plantsim: " << e.what() << "\n";
    return kExitSignalBase + interrupt_signal();
  } catch (const std::invalid_argument& e) {  // UsageError, InputError, NeedsForce, library checks
    std::cerr << "plantsim: " << e.what() << "\n";
    return kExitBadInput;
  } catch (const std::exception& e) {
    std::cerr << "plantsim: " << e.what() << std::endl;
    // Every file of ours is closed or removed by now. HDF5's exit handler
    // would try again to close a file whose close failed (a full disk) and
    // can crash doing so: leave without the exit handlers.
    std::fflush(nullptr);
    std::_Exit(interrupted() ? kExitSignalBase + interrupt_signal() : kExitFailed);
  }
}
