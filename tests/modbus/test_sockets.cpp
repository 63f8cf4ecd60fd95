// The server over loopback sockets: random and mutated frames, clients that
// come and go or drop mid-frame, idle clients, too many clients. The server
// runs in this process, so a crash fails the test and its descriptors can
// be counted.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

#include "live_plant.h"
#include "server.h"
#include "tests/modbus/fingerprint.h"
#include "tests/modbus/modbus_client.h"

namespace plantsim::modbus {
namespace {

using testing::Bytes;
using testing::Client;

int open_descriptors() {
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
  bool serving() {
    Client c(server->port());
    const Bytes r = c.ask(testing::read_pdu(4, 0, 82));
    return r.size() == 2 + 164 && r[0] == 4;
  }
  std::unique_ptr<LivePlant> live;
  std::unique_ptr<Server> server;
};

std::vector<double> fingerprint(LivePlant& live) {
  std::lock_guard<std::mutex> lock(live.mutex());
  return testing::fingerprint(live);
}

// Frames a client might send: good requests of every function, to be
// mutated, and bytes at random.
class FrameMaker {
 public:
  explicit FrameMaker(unsigned seed) : rng_(seed) {}
  Bytes next() {
    using namespace testing;
    static const std::vector<Bytes> good = {
        read_pdu(1, 0, 20), read_pdu(2, 0, 9), read_pdu(3, 0, 24), read_pdu(4, 200, 124),
        read_pdu(4, 500, 13), coil_pdu(5, true), coil_pdu(200, true), {6, 0x01, 0xF4, 0, 3},
        {6, 0x01, 0x90, 0, 1}, write_pdu(200, {0x4044, 0, 0, 0}), write_pdu(0, {0x4220, 0}),
        write_pdu(300, {0x405E, 0, 0, 0}), {15, 0, 0, 0, 20, 3, 0, 0, 0}, {0x2B, 0x0E, 1, 0}};
    const int kind = pick(10);
    Bytes pdu;
    if (kind < 6) {  // a good request with a few bytes changed
      pdu = good[size_t(pick(int(good.size())))];
      for (int i = pick(3) + 1; i > 0; --i) pdu[size_t(pick(int(pdu.size())))] = std::uint8_t(pick(256));
    } else {         // random bytes after a plausible function code
      pdu.resize(size_t(pick(20) + 1));
      for (auto& b : pdu) b = std::uint8_t(pick(256));
      if (kind < 8) pdu[0] = std::uint8_t(pick(17));
    }
    Bytes f = testing::frame(pdu, std::uint16_t(pick(65536)));
    if (pick(20) == 0) f[2] = std::uint8_t(pick(256));  // protocol identifier
    if (pick(20) == 0) f[5] = std::uint8_t(f[5] + pick(5) - 2);  // length field off by up to two
    if (pick(50) == 0) f.resize(size_t(pick(int(f.size()))));    // cut short
    return f;
  }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

 private:
  std::mt19937 rng_;
};

// 100,000 frames: each is answered or its connection is closed, within
// seconds; a frame that is refused or closes its connection leaves the
// plant exactly as it was.
TEST(Sockets, RandomAndMutatedFramesNeverCrashHangOrChangeThePlantWhenRefused) {
  Served s(ServerOptions{}, 3);  // advances of at most 3 steps keep the run short
  FrameMaker frames(20251224);
  auto client = std::make_unique<Client>(s.server->port());
  long answered = 0, refused = 0, closed = 0;
  for (int i = 0; i < 100000; ++i) {
    const Bytes f = frames.next();
    const std::vector<double> before = fingerprint(*s.live);
    client->send(f);
    const bool whole = f.size() >= 7 && f.size() == 6u + unsigned(f[4] << 8 | f[5]);
    if (!whole) client->end_writes();  // the server sees the end of a short frame, or waits for the rest of a long one
    Bytes reply;
    ASSERT_NO_THROW(reply = client->receive(5000)) << "frame " << i << " hung the connection";
    if (!reply.empty() && !(reply[0] & 0x80)) {
      ++answered;
    } else {
      reply.empty() ? ++closed : ++refused;
      ASSERT_TRUE(testing::same_bits(before, fingerprint(*s.live)))
          << "frame " << i << (reply.empty() ? " closed its connection" : " was refused") << " and changed the plant";
    }
    if (reply.empty() || !whole) client = std::make_unique<Client>(s.server->port());
  }
  EXPECT_GT(answered, 1000);
  EXPECT_GT(refused, 1000);
  EXPECT_GT(closed, 1000);
  EXPECT_TRUE(s.serving());
}

// Frames that are not Modbus/TCP close their own connection and no other.
TEST(Sockets, MalformedFramesCloseTheirConnectionOnly) {
  Served s;
  Client other(s.server->port());
  const Bytes good = testing::frame(testing::read_pdu(4, 0, 2));
  struct Case {
    const char* what;
    Bytes bytes;
  };
  auto with = [&](size_t i, std::uint8_t v) {
    Bytes b = good;
    b[i] = v;
    return b;
  };
  const Case cases[] = {
      {"protocol identifier 1", with(3, 1)},
      {"length field 0", with(5, 0)},
      {"length field 1 (a unit id and no function)", with(5, 1)},
      {"length field 255", with(5, 255)},
      {"length field 0x0100 and beyond", with(4, 1)},
      {"a read with a byte too many", [&] { Bytes b = testing::frame({4, 0, 0, 0, 2, 0}); return b; }()},
      {"a read a byte short", testing::frame({4, 0, 0, 0})},
      {"a write whose byte count runs past the frame", testing::frame({16, 0, 200, 0, 4, 8, 0, 0})},
      {"text", Bytes{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1', '\r', '\n'}},
  };
  for (const Case& c : cases) {
    Client bad(s.server->port());
    bad.send(c.bytes);
    EXPECT_TRUE(bad.receive(5000).empty()) << c.what << ": the connection stayed open";
    const Bytes r = other.ask(testing::read_pdu(4, 0, 2));
    EXPECT_EQ(r.size(), 6u) << c.what << ": another connection lost its answer";
  }
}

TEST(Sockets, ClientsThatComeAndGoOrDropMidFrameLeakNothing) {
  Served s;
  ASSERT_TRUE(s.serving());
  ASSERT_TRUE(s.drained());
  const int before = open_descriptors();
  const Bytes request = testing::frame(testing::read_pdu(4, 200, 124));
  // Four clients at a time (a loopback connect may take milliseconds), 250 rounds each.
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t)
    clients.emplace_back([&, t] {
      for (int i = 0; i < 250; ++i) Client c(s.server->port());
      for (int i = 0; i < 250; ++i) {
        Client c(s.server->port());
        c.send(Bytes(request.begin(), request.begin() + 1 + (i + t) % (long(request.size()) - 1)));
      }
    });
  for (std::thread& t : clients) t.join();
  EXPECT_TRUE(s.drained());
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_TRUE(s.serving());
}

TEST(Sockets, IdleAndTricklingClientsAreClosedAndTooManyAreRefused) {
  ServerOptions o;
  o.idle_timeout_s = 0.3;
  o.max_clients = 2;
  Served s(o);
  Client silent(s.server->port());
  Client trickle(s.server->port());
  for (int i = 0; i < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Client third(s.server->port());
  EXPECT_TRUE(third.receive(2000).empty()) << "a third client was served beyond --max-clients 2";
  EXPECT_EQ(s.server->refused(), 1u);
  // One byte every 100 ms never makes a request: closed after the idle time all the same.
  const Bytes request = testing::frame(testing::read_pdu(4, 0, 2));
  bool closed = false;
  for (size_t i = 0; i < request.size() && !closed; ++i) {
    trickle.send(Bytes{request[i % 6]});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    closed = s.server->clients() < 2;
  }
  EXPECT_TRUE(silent.receive(2000).empty());
  EXPECT_TRUE(s.drained());
  EXPECT_TRUE(s.serving()) << "the slots were not given back";
}

// Paced: the plant steps on its own thread while clients read, write
// valves and reset it; it never runs ahead of the clock.
TEST(Sockets, PacedPlantStepsWhileClientsReadWriteAndReset) {
  ServerOptions o;
  o.speed = 2000;
  Served s(o, 65535, false);
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  std::atomic<long> answered{0};
  for (int t = 0; t < 4; ++t)
    clients.emplace_back([&, t] {
      Client c(s.server->port());
      for (int i = 0; !stop; ++i) {
        const Bytes r = t == 0 && i % 50 == 49 ? c.ask(testing::coil_pdu(200, true))
                        : t == 1 ? c.ask(testing::write_pdu(200 + 4 * 11, {0x4049, 0, 0, 0}))  // agitator 50 %
                                 : c.ask(testing::read_pdu(4, 200, 124));
        if (!r.empty() && !(r[0] & 0x80)) ++answered;
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  stop = true;
  for (std::thread& t : clients) t.join();
  const PacingStats p = s.server->pacing();
  EXPECT_GT(answered.load(), 100);
  EXPECT_GT(p.plant_s, 0);
  EXPECT_LE(p.plant_s, o.speed * p.elapsed_s + 1) << "the plant ran ahead of the clock";
}

}  // namespace
}  // namespace plantsim::modbus
