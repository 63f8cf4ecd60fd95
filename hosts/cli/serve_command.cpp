// plantsim serve: the plant as a live Modbus/TCP server (hosts/modbus).
#include <chrono>
#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <memory>
#include <thread>

#include "commands.h"
#include "plantsim/scenario_input.h"
#include "hosts/modbus/live_plant.h"
#include "hosts/modbus/recorder.h"
#include "hosts/modbus/register_map.h"
#include "hosts/modbus/server.h"

namespace plantsim::cli {

namespace {

// The serve options as text. Defaults written here pass through the same parsing and range checks
// in serve() as typed values. An empty text means not given: speed then keeps the server's own
// default, and controller and seed keep the scenario's.
struct ServeArgs {
  std::string scenario_file;
  std::string listen = "127.0.0.1:5020";
  std::string speed;
  bool lockstep = false;
  std::string controller;
  std::string seed;
  bool read_only = false;
  std::string max_clients = "16";
  std::string record;
  std::string word_order = "abcd";
  std::string idle_timeout = "60";
  bool map = false;
};

// HOST:PORT or [IPV6]:PORT.
void parse_listen(const std::string& text, modbus::ServerOptions& o) {
  const std::string opt = "--listen " + text;
  // The last colon separates the port, since an IPv6 address has colons of its own: "[::1]:5020"
  // splits at index 5 into "[::1]" and "5020", and the brackets are then removed. A bare "5020" or
  // ":5020" is refused for want of a host.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0)
    throw UsageError(opt + ": expected HOST:PORT, e.g. 127.0.0.1:5020 or [::1]:5020");
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  o.host = host;
  // Read as a number to check the range, then stored as text again. With port 0 the port in use is
  // known once the server is up, from server.port().
  o.port = std::to_string(parse_whole(opt, text.substr(colon + 1), 0, 65535,
                                      "the port must be a whole number from 0 (any free port) to 65535"));
}

// Compares the text and resolves nothing, so another name for this machine counts as not loopback.
// The answer decides just whether a warning is printed, not whether the server listens.
bool loopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

modbus::ServeConfig make_config(const ServeArgs& a) {
  modbus::ServeConfig c;
  if (!a.scenario_file.empty()) c.scenario = scenario_from_file(a.scenario_file);
  ScenarioOrigin origin(a.scenario_file);
  if (!a.seed.empty()) {
    c.scenario.seed = parse_seed("--seed", a.seed);
    origin.given("seed", "--seed", "--seed " + a.seed);
  }
  // The server runs until stopped: the file's hours (against which the
  // file's changes were checked) are no limit here.
  Scenario unbounded = c.scenario;
  // The copy is what gets checked; c.scenario, which is returned, keeps the file's hours.
  unbounded.hours = 0;
  try {
    if (!a.controller.empty()) {
      // Any text but "none" closes the loop, even if the file had it open.
      // "separator_temp.gain=x0.25", for instance, sets closed_loop to true and is then applied as
      // a setting of the base controller.
      c.scenario.closed_loop = a.controller != "none";
      origin.given("closed_loop", "--controller", "--controller " + a.controller);
      // Anything but base and none is a variant of the base controller.
      if (a.controller != "base" && a.controller != "none")
        origin.add_controller_settings(c.scenario, a.controller, "--controller", "--controller " + a.controller);
      // The copy was taken before --controller was applied, so both fields are carried over;
      // otherwise the check would judge the file's controller instead of the one that will run.
      unbounded.closed_loop = c.scenario.closed_loop;
      unbounded.controller = c.scenario.controller;
    }
    check_scenario(unbounded, ScenarioCheck{false});
  } catch (const ScenarioError& e) {
    throw UsageError(origin.message(e));
  }
  c.lockstep = a.lockstep;
  c.read_only = a.read_only;
  // The parser admits just abcd and cdab, so whatever is not cdab here is abcd. A third order
  // would need a change in both places.
  c.word_order = a.word_order == "cdab" ? modbus::WordOrder::cdab : modbus::WordOrder::abcd;
  return c;
}

bool serve_until_stopped(const ServeArgs& a, const modbus::ServerOptions& so, const modbus::ServeConfig& config);

int serve(const ServeArgs& a) {
  // Answered before any other option is examined, so the map prints without a scenario being
  // loaded or a port opened.
  if (a.map) {
    std::fputs(modbus::map_table().c_str(), stdout);
    return kExitOk;
  }
  modbus::ServerOptions so;
  parse_listen(a.listen, so);
  if (!a.speed.empty()) {
    so.speed = parse_number("--speed " + a.speed, a.speed);
    // Written as a negated range so that NaN is refused too: comparisons with NaN are false, and
    // speed < min || speed > max would let it through. The idle timeout's lower bound below is
    // written the same way.
    if (!(so.speed >= modbus::kMinSpeed && so.speed <= modbus::kMaxSpeed))
      throw UsageError("--speed " + a.speed + ": the speed must be " + modbus::kSpeedRange);
  }
  so.max_clients = int(parse_whole("--max-clients " + a.max_clients, a.max_clients, 1, 1000,
                                   "the number of clients must be a whole number from 1 to 1000"));
  so.idle_timeout_s = parse_number("--idle-timeout " + a.idle_timeout, a.idle_timeout);
  if (!(so.idle_timeout_s >= 0.1) || so.idle_timeout_s > 86400)
    throw UsageError("--idle-timeout " + a.idle_timeout + ": seconds from 0.1 to 86400");
  // make_config runs before the call is entered, so a bad scenario is refused before a recording
  // is started or the port is opened.
  if (serve_until_stopped(a, so, make_config(a))) return kExitOk;
  // A failed plant or a failed write: every file of ours is closed or
  // removed, and HDF5's exit handler would try again to close a file whose
  // close failed (and can crash doing so), so the command leaves without
  // the exit handlers, as after any failed write (main.cpp).
  std::fflush(nullptr);
  // _Exit flushes no streams, hence the fflush before it. The server, plant and recorder were
  // locals of serve_until_stopped and are already destroyed.
  std::_Exit(kExitFailed);
}

// Serves until SIGINT or SIGTERM; false when the plant failed, or when
// --record was given and its record could not be kept (each said on stderr).
bool serve_until_stopped(const ServeArgs& a, const modbus::ServerOptions& so, const modbus::ServeConfig& config) {
  std::unique_ptr<modbus::Recorder> recorder;
  if (!a.record.empty())
    recorder = std::make_unique<modbus::Recorder>(a.record, config.scenario.record, config.scenario.closed_loop,
                                                  config.scenario.sample_s);
  // The plant takes over the recorder, so from here on the recording is reached through live. The
  // server is declared after live and refers to it, so it is destroyed first.
  modbus::LivePlant live(config, std::move(recorder));
  // Called here because main() dispatches serve before its own catch_interrupts(), which covers
  // run and dataset.
  catch_interrupts();
  modbus::Server server(live, so);
  if (!loopback(so.host))
    std::fprintf(stderr, "plantsim serve: listening beyond this machine; Modbus has no authentication, "
                         "anyone who reaches %s can drive the plant\n", so.host.c_str());
  // Puts back the brackets that parse_listen removed, so that ::1 is shown as [::1]:5020.
  const std::string shown = so.host.find(':') == std::string::npos ? so.host : "[" + so.host + "]";
  std::printf("listening on %s:%d, %s, %s, word order %s%s\n", shown.c_str(), server.port(),
              config.lockstep ? "lockstep" : ("speed " + a.speed + (a.speed.empty() ? "1" : "")).c_str(),
              config.scenario.closed_loop ? "base controller" : "no controller", a.word_order.c_str(),
              config.read_only ? ", read-only" : "");
  // Standard output to a pipe is usually fully buffered; without the flush, a program waiting for
  // this line to learn the port would not see it until the server stops.
  std::fflush(stdout);
  // A recording that fails stops on its own and the plant goes on being
  // served: its message comes here, at once, and the exit status says so.
  bool said = false;
  // Prints the failure once, however often it is called. Both callers hold live.mutex(), which has
  // to stay so because it reads the plant's state.
  const auto say_record_failure = [&] {
    if (said || live.record_failure().empty()) return;
    std::fprintf(stderr, "plantsim serve: %s\n", live.record_failure().c_str());
    said = true;
  };
  while (!interrupted()) {
    // The sleep comes before the lock, so the mutex is not held while waiting, and it is released
    // at the end of each pass. A stop signal is noticed after about 50 ms at most, plus any wait
    // for the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<modbus::TurnLock> lock(live.mutex());
    say_record_failure();
  }
  // Serving stops first; the record is then finished under the plant's lock, so it is closed after
  // the last client's request.
  server.stop();
  std::lock_guard<modbus::TurnLock> lock(live.mutex());
  const bool kept = live.finish_record();
  // Catches a failure that first appears while the record is being finished; one already reported
  // in the loop is not repeated.
  say_record_failure();
  if (live.failures())  // the plant could not be advanced at some point: not a clean run
    std::fprintf(stderr, "plantsim serve: the plant failed %llu time(s); last: %s\n",
                 (unsigned long long)live.failures(), live.last_failure().c_str());
  return kept && !live.failures();
}

}  // namespace

std::function<int()> add_serve_command(CLI::App& app) {
  auto a = std::make_shared<ServeArgs>();
  CLI::App* c = app.add_subcommand(
      "serve",
      "The plant as a live Modbus/TCP server (register map: --map). Modbus has no authentication: "
      "anyone who can reach the address can read and drive the plant, so it listens on 127.0.0.1 "
      "unless --listen says otherwise. Stops on SIGINT or SIGTERM.");
  c->add_option("scenario", a->scenario_file,
                "Scenario file (TOML): seed, controller, scheduled changes, recorded groups and sample "
                "interval; its hours are not a limit, the server runs until stopped")
      ->type_name("FILE")
      ->check(existing_file());
  // The default named in this help is set in ServeArgs, as are those of --max-clients,
  // --word-order and --idle-timeout, so changing one means changing both places.
  c->add_option("--listen", a->listen, "Address and port, HOST:PORT or [IPV6]:PORT; port 0 takes a free one "
                                       "(the line printed at start names it). Default 127.0.0.1:5020")
      ->type_name("HOST:PORT");
  // The option is kept in a variable so that --lockstep can exclude it: giving both is a parse
  // error, as lockstep advances on client writes and has no speed.
  auto* speed = c->add_option("--speed", a->speed, "Plant seconds per wall-clock second (default 1: real time)")
                    ->type_name("X");
  c->add_flag("--lockstep", a->lockstep,
              "The plant steps only when a client writes N to the advance register, answered once the N "
              "steps are taken")
      ->excludes(speed);
  c->add_option("--controller", a->controller,
                "base: the base controller holds the plant (clients may put loops in manual, write valves "
                "and setpoints); none: the clients own all twelve valves, held until written; "
                "LOOP.PARAMETER=VALUE[,...]: the base controller retuned, as plantsim run --controller takes it. "
                "Default: the scenario's, else base")
      ->type_name("base|none|SETTINGS");
  c->add_option("--seed", a->seed, "Seed of the plant's random generator (1..4294967295)")->type_name("S");
  c->add_flag("--read-only", a->read_only, "Refuse every write (exception 01); the reset coil too");
  c->add_option("--max-clients", a->max_clients, "Connections served at once (default 16); more are closed on arrival")
      ->type_name("N");
  c->add_option("--record", a->record,
                "Write the run (CSV, HDF5 or MAT by the extension .csv, .h5, .mat) and FILE's stem + "
                ".events.csv, every change with its source, completed when the server stops. A recording "
                "that fails (a full disk) stops with a message and removes its unfinished files; the plant "
                "goes on being served, and the exit status is 1")
      ->type_name("FILE");
  c->add_option("--word-order", a->word_order,
                "abcd: most significant register first (default); cdab: the registers of each pair swapped")
      ->check(CLI::IsMember({"abcd", "cdab"}));
  c->add_option("--idle-timeout", a->idle_timeout,
                "Seconds a connection may go without a complete request before it is closed (default 60)")
      ->type_name("SECONDS");
  c->add_flag("--map", a->map, "Print the register map (Markdown) and exit");
  // As with the other commands, the callback owns the texts the parser fills, and serve() runs
  // when main() calls it.
  return [a] { return serve(*a); };
}

}  // namespace plantsim::cli
