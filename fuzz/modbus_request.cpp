// Any bytes as one Modbus request PDU to the server's handler. The first
// byte picks the session (lockstep or paced, read-only or not, with or
// without the controller, word order); the rest is the PDU. The handler
// must not crash or hit undefined behaviour, must answer within the
// protocol's 253 bytes, and a request it refuses, or asks to close the
// connection for, must leave the session exactly as it was.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "live_plant.h"
#include "request.h"
#include "tests/modbus/fingerprint.h"

using namespace plantsim::modbus;

namespace {

constexpr int kVariants = 16;
constexpr long kRunsPerSession = 5000;  // a fresh session now and then keeps the log short

std::unique_ptr<LivePlant> make_session(int variant) {
  ServeConfig c;
  c.lockstep = variant & 1;
  c.read_only = variant & 2;
  c.scenario.closed_loop = !(variant & 4);
  c.word_order = variant & 8 ? WordOrder::cdab : WordOrder::abcd;
  c.max_advance = 5;  // a step or a few per advance, not hours
  return std::make_unique<LivePlant>(c, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::unique_ptr<LivePlant> sessions[kVariants];
  static long runs[kVariants] = {};
  if (size < 1) return 0;
  const int v = data[0] % kVariants;
  if (!sessions[v] || ++runs[v] % kRunsPerSession == 0) sessions[v] = make_session(v);
  LivePlant& live = *sessions[v];
  const std::vector<double> before = testing::fingerprint(live);
  std::vector<std::uint8_t> reply;
  const bool answered = answer_request(live, "fuzz", data + 1, size - 1, reply);
  if (reply.size() > 253) std::abort();
  if (answered != !reply.empty()) std::abort();
  const bool refused = !answered || (reply[0] & 0x80);
  if (refused && !testing::same_bits(before, testing::fingerprint(live))) std::abort();
  return 0;
}
