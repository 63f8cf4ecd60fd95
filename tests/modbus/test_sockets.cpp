// The server over loopback sockets: malformed frames, clients that come
// and go or drop mid-frame, idle clients, too many clients, pacing. The
// server runs in this process, so a crash fails the test and its
// descriptors can be counted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "api/plant_access.h"
#include "tests/modbus/served.h"

namespace plantsim::modbus {
namespace {

using testing::Bytes;
using testing::Client;
using testing::Served;
using testing::open_descriptors;

long locked_steps(LivePlant& live) {
  std::lock_guard<TurnLock> lock(live.mutex());
  return long(live.session().steps());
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
        const Bytes r = t == 0 && (i == 20 || i == 40) ? c.ask(testing::coil_pdu(200, true))
                        : t == 1 ? c.ask(testing::write_pdu(200 + 4 * 11, {0x4049, 0, 0, 0}))  // agitator 50 %
                                 : c.ask(testing::read_pdu(4, 200, 124));
        if (!r.empty() && !(r[0] & 0x80)) ++answered;
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  stop = true;
  for (std::thread& t : clients) t.join();
  // On a loaded machine the pacing thread may not have run since the last reset yet.
  for (int i = 0; i < 500 && s.server->pacing().plant_s == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const PacingStats p = s.server->pacing();
  EXPECT_GT(answered.load(), 100);
  EXPECT_GT(p.plant_s, 0);
  EXPECT_LE(p.plant_s, o.speed * p.elapsed_s + 1) << "the plant ran ahead of the clock";
}

// At the highest speed the pacing thread always owes steps and asks for
// the plant's lock again as soon as it lets it go. A read that waits for
// the lock is answered after at most one more hold of the pacing thread:
// at most kStepsPerLock steps after the step count it waited at.
TEST(Sockets, AReadIsAnsweredBetweenPacedStepsAtTheHighestSpeed) {
  ServerOptions o;
  o.speed = kMaxSpeed;
  Served s(o, 65535, false);
  Client c(s.server->port());
  for (int round = 0; round < 20; ++round) {
    std::int64_t waited_at = 0;
    {
      std::lock_guard<TurnLock> hold(s.live->mutex());
      waited_at = s.live->session().steps();
      c.send(testing::frame(testing::read_pdu(4, 504, 4)));  // step_count
      // Until both the pacing thread and the read wait for the lock.
      for (int i = 0; i < 5000 && s.live->mutex().waiting() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_EQ(s.live->mutex().waiting(), 2u) << "round " << round;
    }
    const Bytes r = c.receive();
    ASSERT_EQ(r.size(), 10u);
    std::uint64_t answered_at = 0;
    for (int i = 2; i < 10; ++i) answered_at = answered_at << 8 | r[size_t(i)];
    EXPECT_LE(std::int64_t(answered_at) - waited_at, kStepsPerLock) << "round " << round;
  }
}

// A plant driven past what its readings can hold (flag 1 far beyond its
// bound, set in the store as no request can; the stripper level, which the
// controller reads, turns NaN): the step that leaves a
// reading non-finite ends the stepping, the registers say so, advances are
// refused with 04, every thread lives on and the clients are answered;
// a reset starts the plant again. Paced and in lockstep.
TEST(Sockets, APlantWhoseReadingsTurnNonFiniteStandsReportedAndTheServerAnswersOn) {
  for (const bool lockstep : {true, false}) {
    SCOPED_TRACE(lockstep ? "lockstep" : "paced");
    ServerOptions o;
    o.speed = 5000;
    Served s(o, 65535, lockstep);
    {
      std::lock_guard<TurnLock> lock(s.live->mutex());
      entry_point(const_cast<Plant&>(s.live->session().plant())).store.options.intensity[1] = 1e308;
    }
    Client c(s.server->port());
    ASSERT_EQ(c.ask(testing::coil_pdu(0, true)), testing::coil_pdu(0, true));  // flag 1 on
    if (lockstep) {
      const Bytes advance = testing::write_pdu(500, {3600});
      EXPECT_EQ(c.ask(advance)[0], 16) << "the advance that fails is answered: its steps stand";
      EXPECT_EQ(c.ask(advance), (Bytes{0x90, 4})) << "no later advance: server device failure";
    }
    Bytes failed;
    for (int i = 0; i < 500; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10)))
      if ((failed = c.ask(testing::read_pdu(2, 8, 2))) == Bytes{2, 1, 2}) break;
    EXPECT_EQ(failed, (Bytes{2, 1, 2})) << "failed (discrete input 9) on, tripped (8) off";
    const Bytes reading = c.ask(testing::read_pdu(4, 513, 1));
    ASSERT_EQ(reading.size(), 4u);
    const int k = reading[2] << 8 | reading[3];
    EXPECT_GE(k, 1);
    EXPECT_LE(k, 41);
    EXPECT_TRUE(s.serving());
    EXPECT_EQ(s.live->failures(), 1u);
    {
      std::lock_guard<TurnLock> lock(s.live->mutex());
      EXPECT_EQ(s.live->session().failed_reading(), k);
    }

    ASSERT_EQ(c.ask(testing::coil_pdu(200, true)), testing::coil_pdu(200, true));  // reset
    EXPECT_EQ(c.ask(testing::read_pdu(2, 8, 2)), (Bytes{2, 1, 0}));
    if (lockstep) {
      EXPECT_EQ(c.ask(testing::write_pdu(500, {60}))[0], 16);
    }
    for (int i = 0; i < 500 && locked_steps(*s.live) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(locked_steps(*s.live), 0) << "the plant steps again after the reset";
  }
}

}  // namespace
}  // namespace plantsim::modbus
