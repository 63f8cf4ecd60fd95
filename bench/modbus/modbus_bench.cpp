// Load on the Modbus/TCP server over loopback, with libmodbus clients. The
// server runs in this process (the same code as plantsim serve), so its
// pacing thread's own figures can be read at the end.
//
//   modbus_bench lockstep [seconds]        one client: read all, write valves, advance one step
//   modbus_bench poll [clients] [seconds]  clients polling all measurements against --speed 1
//   modbus_bench writes [seconds]          one client writing blocks of two setpoints, as fast as answered
#include <modbus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "live_plant.h"
#include "server.h"

using namespace plantsim::modbus;
using Clock = std::chrono::steady_clock;

namespace {

modbus_t* connect_client(int port) {
  modbus_t* c = modbus_new_tcp("127.0.0.1", port);
  if (!c || modbus_connect(c) != 0) {
    std::fprintf(stderr, "cannot connect: %s\n", modbus_strerror(errno));
    std::exit(1);
  }
  modbus_set_response_timeout(c, 5, 0);
  return c;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Cycles of: the 41 measurements as binary64 (two reads) or binary32 (one),
// the 12 valve commands as binary32 (one write), one step (one write).
int lockstep(double seconds) {
  ServeConfig config;
  config.lockstep = true;
  config.scenario.closed_loop = false;
  LivePlant live(config, nullptr);
  ServerOptions so;
  so.port = "0";
  Server server(live, so);
  modbus_t* c = connect_client(server.port());
  std::uint16_t regs[164], valves[24];
  {
    const int got = modbus_read_registers(c, 0, 24, valves);  // hold the commands where they are
    if (got != 24) return 1;
  }
  for (bool wide : {true, false}) {
    long cycles = 0;
    const Clock::time_point t0 = Clock::now();
    while (seconds_since(t0) < seconds) {
      const bool ok = wide ? modbus_read_input_registers(c, 200, 124, regs) == 124 &&
                                 modbus_read_input_registers(c, 324, 40, regs + 124) == 40
                           : modbus_read_input_registers(c, 0, 82, regs) == 82;
      if (!ok || modbus_write_registers(c, 0, 24, valves) != 24 || modbus_write_register(c, 500, 1) != 1) {
        std::fprintf(stderr, "request failed: %s\n", modbus_strerror(errno));
        return 1;
      }
      ++cycles;
    }
    const double wall = seconds_since(t0);
    std::printf("lockstep, measurements as %s: %ld cycles in %.2f s = %.0f cycles/s (%d requests each)\n",
                wide ? "binary64" : "binary32", cycles, wall, double(cycles) / wall, wide ? 4 : 3);
  }
  modbus_close(c);
  modbus_free(c);
  return 0;
}

// Each client reads all 41 measurements (binary32, one request) as fast as
// it can; counts per client, failures, and the plant's time against the
// wall clock at the end.
int poll(int clients, double seconds) {
  ServeConfig config;
  LivePlant live(config, nullptr);
  ServerOptions so;
  so.port = "0";
  so.speed = 1;
  so.max_clients = clients + 4;
  Server server(live, so);
  std::atomic<bool> go{false}, stop{false};
  std::vector<long> answered(size_t(clients), 0), failed(size_t(clients), 0);
  std::vector<double> worst(size_t(clients), 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&, i] {
      modbus_t* c = connect_client(server.port());
      std::uint16_t regs[82];
      while (!go) std::this_thread::yield();
      while (!stop) {
        const Clock::time_point t = Clock::now();
        if (modbus_read_input_registers(c, 0, 82, regs) == 82)
          ++answered[size_t(i)];
        else
          ++failed[size_t(i)];
        worst[size_t(i)] = std::max(worst[size_t(i)], seconds_since(t));
      }
      modbus_close(c);
      modbus_free(c);
    });
  go = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (std::thread& t : threads) t.join();
  const PacingStats p = server.pacing();
  long total = 0, fails = 0;
  for (int i = 0; i < clients; ++i) {
    total += answered[size_t(i)];
    fails += failed[size_t(i)];
  }
  const auto [lo, hi] = std::minmax_element(answered.begin(), answered.end());
  std::printf("poll, %d clients for %.0f s at speed 1: %ld requests answered (%.0f/s), %ld failed\n", clients,
              seconds, total, double(total) / seconds, fails);
  std::printf("  per client: fewest %ld, most %ld; slowest answer %.2f ms\n", *lo, *hi,
              1e3 * *std::max_element(worst.begin(), worst.end()));
  std::printf("  plant time %.1f s after %.3f s of wall clock (%.3f %% off); steps late by %.3f ms on "
              "average, %.3f ms at most\n", p.plant_s, p.elapsed_s, 100 * (p.plant_s - p.elapsed_s) / p.elapsed_s,
              1e3 * p.mean_late_s, 1e3 * p.max_late_s);
  return fails == 0 ? 0 : 1;
}

// Resident memory of this process, MB.
double resident_mb() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * 4096.0 / 1e6;
}

// Writes of the reactor pressure and level setpoints in one request (a
// block with setpoints is checked whole before it is applied), each moving
// both, so that every write adds two entries to the session's log: the
// rate and the memory in windows of 10 s show whether either depends on
// the log's length.
int writes(double seconds) {
  ServeConfig config;
  config.lockstep = true;
  LivePlant live(config, nullptr);
  ServerOptions so;
  so.port = "0";
  Server server(live, so);
  modbus_t* c = connect_client(server.port());
  auto regs_of = [](double a, double b, std::uint16_t* r) {
    for (double v : {a, b}) {
      std::uint64_t u;
      std::memcpy(&u, &v, 8);
      for (int i = 0; i < 4; ++i) *r++ = std::uint16_t(u >> (48 - 16 * i));
    }
  };
  std::uint16_t block[2][8];
  regs_of(2700, 70, block[0]);  // setpoints 4 (kPa g) and 5 (%)
  regs_of(2705, 72, block[1]);
  std::printf("writes of two setpoints in one request, in windows of 10 s:\n");
  const Clock::time_point t0 = Clock::now();
  long total = 0;
  for (int window = 0; seconds_since(t0) < seconds; ++window) {
    long n = 0;
    const Clock::time_point w0 = Clock::now();
    while (seconds_since(w0) < 10 && seconds_since(t0) < seconds) {
      if (modbus_write_registers(c, 300 + 4 * 3, 8, block[total % 2]) != 8) {
        std::fprintf(stderr, "request failed: %s\n", modbus_strerror(errno));
        return 1;
      }
      ++n, ++total;
    }
    std::size_t kept;
    {
      std::lock_guard lock(live.mutex());
      kept = live.session().log().size();
    }
    std::printf("  %3.0f s: %6.0f writes/s, %ld written, %zu log entries in memory, resident %.1f MB\n",
                seconds_since(t0), double(n) / seconds_since(w0), total, kept, resident_mb());
    std::fflush(stdout);
  }
  modbus_close(c);
  modbus_free(c);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "lockstep") return lockstep(argc > 2 ? std::atof(argv[2]) : 5);
  if (mode == "poll") return poll(argc > 2 ? std::atoi(argv[2]) : 50, argc > 3 ? std::atof(argv[3]) : 60);
  if (mode == "writes") return writes(argc > 2 ? std::atof(argv[2]) : 90);
  std::fprintf(stderr, "usage: modbus_bench lockstep [seconds] | poll [clients] [seconds] | writes [seconds]\n");
  return 2;
}
