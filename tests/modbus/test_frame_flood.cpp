// 100,000 random and mutated frames thrown at the server over a loopback
// socket: each is answered or its connection closed within seconds, and a
// frame that is refused or closes its connection leaves the plant exactly
// as it was. Long (tens of seconds on a loaded machine): label "long".
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "tests/modbus/served.h"

namespace plantsim::modbus {
namespace {

using testing::Bytes;
using testing::Client;
using testing::Served;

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
    const std::vector<double> before = testing::locked_fingerprint(*s.live);
    client->send(f);
    const bool whole = f.size() >= 7 && f.size() == 6u + unsigned(f[4] << 8 | f[5]);
    if (!whole) client->end_writes();  // the server sees the end of a short frame, or waits for the rest of a long one
    Bytes reply;
    ASSERT_NO_THROW(reply = client->receive(5000)) << "frame " << i << " hung the connection";
    if (!reply.empty() && !(reply[0] & 0x80)) {
      ++answered;
    } else {
      reply.empty() ? ++closed : ++refused;
      ASSERT_TRUE(testing::same_bits(before, testing::locked_fingerprint(*s.live)))
          << "frame " << i << (reply.empty() ? " closed its connection" : " was refused") << " and changed the plant";
    }
    if (reply.empty() || !whole) client = std::make_unique<Client>(s.server->port());
  }
  EXPECT_GT(answered, 1000);
  EXPECT_GT(refused, 1000);
  EXPECT_GT(closed, 1000);
  EXPECT_TRUE(s.serving());
}

}  // namespace
}  // namespace plantsim::modbus
