// A server of a lockstep (or paced) session on a free loopback port in this
// process, for the socket tests, and what they look at.
#pragma once

#include <dirent.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "live_plant.h"
#include "server.h"
#include "tests/modbus/fingerprint.h"
#include "tests/modbus/modbus_client.h"

namespace plantsim::modbus::testing {

inline int open_descriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d)) ++n;
  closedir(d);
  return n;
}

struct Served {
  explicit Served(ServerOptions o = {}, long max_advance = 65535, bool lockstep = true) {
    ServeConfig c;
    c.lockstep = lockstep;
    c.max_advance = max_advance;
    o.port = "0";
    live = std::make_unique<LivePlant>(c, nullptr);
    server = std::make_unique<Server>(*live, o);
  }
  // Waits (a few seconds at most) until no connection is being served.
  bool drained() {
    for (int i = 0; i < 500 && server->clients() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server->clients() == 0;
  }
  // True when a new client is answered within a few seconds. Connections a
  // test's clients made and dropped may still wait in the listen queue
  // when clients() is 0 already; accepted all at once they can take every
  // slot, and a client refused then asks again. Slots never given back
  // fail every try.
  bool serving() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      Client c(server->port());
      const Bytes r = c.ask(testing::read_pdu(4, 0, 82));
      if (r.size() == 2 + 164 && r[0] == 4) return true;
    }
    return false;
  }
  std::unique_ptr<LivePlant> live;
  std::unique_ptr<Server> server;
};

// With the lock: the server's threads may be at it.
inline std::vector<double> locked_fingerprint(LivePlant& live) {
  std::lock_guard<TurnLock> lock(live.mutex());
  return fingerprint(live);
}

}  // namespace plantsim::modbus::testing
