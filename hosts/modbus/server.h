// The Modbus/TCP server: a listening socket, a thread per connection that
// frames its own requests (so one slow or broken client never blocks
// another), and, unless in lockstep, a pacing thread that steps the plant
// against the wall clock. Modbus has no authentication: whoever reaches the
// address can drive the plant.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "live_plant.h"

namespace plantsim::modbus {

// Plant seconds per wall-clock second. The pacing thread's clock counts
// nanoseconds in 64 bits (292 years): the slowest speed is one step in 31.7
// years, so that the time a step is due always fits it.
constexpr double kMinSpeed = 1e-9;
constexpr double kMaxSpeed = 1e6;
constexpr const char* kSpeedRange = "from 1e-09 (a step in 31.7 years) to 1000000 plant seconds a second";

// Most steps the pacing thread takes in one hold of the plant's lock; then
// the requests that wait for the lock have it before the next hold
// (TurnLock::let_in).
constexpr long kStepsPerLock = 200;

struct ServerOptions {
  std::string host = "127.0.0.1";  // address to listen on (a name, IPv4 or IPv6)
  std::string port = "5020";       // port, "0": any free one
  double speed = 1;                // plant seconds per wall-clock second, kMinSpeed..kMaxSpeed (ignored in lockstep)
  int max_clients = 16;            // connections served at once; more are closed at once
  double idle_timeout_s = 60;      // s, a connection without a complete request for this long is closed
};

// What the pacing thread measured: step times against their due times.
struct PacingStats {
  long batches = 0;          // times the pacing thread stepped (once per step while it keeps up)
  double max_late_s = 0;     // s, latest a step came after its due time
  double mean_late_s = 0;    // s, mean lateness
  double elapsed_s = 0;      // s, wall clock since the clock last started
  double plant_s = 0;        // s, plant time since then
};

class Server {
 public:
  // Listens at once (throws std::runtime_error naming the address when it
  // cannot, std::invalid_argument for a speed out of range) and starts
  // serving and pacing.
  Server(LivePlant& live, const ServerOptions& options);
  ~Server();  // stop()

  int port() const { return port_; }      // the port listened on
  void stop();                            // closes every connection, joins every thread
  int clients() const { return clients_; }  // connections being served now
  std::uint64_t refused() const { return refused_; }  // connections closed for --max-clients
  PacingStats pacing() const;

 private:
  void accept_loop();
  void serve(int fd, std::string peer);
  void pace();

  LivePlant& live_;
  ServerOptions options_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};  // a pipe that wakes the accept loop on stop()
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> clients_{0};
  std::atomic<std::uint64_t> refused_{0};
  std::thread acceptor_, pacer_;
  std::mutex conn_mutex_;            // guards fds_ and the count of running connection threads
  std::condition_variable conn_done_;
  std::set<int> fds_;                // sockets of the connections being served
  int running_ = 0;                  // connection threads not yet finished
  mutable std::mutex pacing_mutex_;  // guards pacing_
  PacingStats pacing_;
  std::condition_variable pace_wake_;  // wakes the pacing thread on stop()
  std::mutex pace_mutex_;
};

}  // namespace plantsim::modbus
