// The register map, the word orders and the request handler, without
// sockets: what each request answers, that a refused one changes nothing,
// and that a session driven through the registers is the library's session
// bit for bit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "api/plant_access.h"
#include "live_plant.h"
#include "plantsim/control.h"
#include "plantsim/names.h"
#include "recorder.h"
#include "register_map.h"
#include "request.h"
#include "tests/modbus/fingerprint.h"
#include "tests/modbus/modbus_client.h"

namespace plantsim::modbus {
namespace {

using testing::Bytes;
using testing::read_pdu;
using testing::write_pdu;
using testing::coil_pdu;
using testing::fingerprint;
using testing::same_bits;

// Files every entry under its item and encoding and looks up each of its addresses again. Lookups
// are compared by address of the entry, so if two entries shared a register, one of them would get
// the other back and fail.
TEST(RegisterMap, EveryItemOnceInEachEncodingAndNoOverlap) {
  std::map<std::pair<Item, Encoding>, std::set<int>> seen;
  for (const Entry& e : register_map()) {
    std::set<int>& indices = seen[std::make_pair(e.item, e.encoding)];
    // The insert reports false for an index already filed under the same item and encoding, which
    // is how a duplicate shows.
    EXPECT_TRUE(indices.insert(e.index).second) << e.key;
    for (int r = 0; r < registers_of(e.encoding); ++r)
      EXPECT_EQ(find_entry(e.table, std::uint16_t(e.address + r)), &e) << e.key << " +" << r;
    // The register just past an entry is the next entry or a gap, never this one.
    const Entry* next = find_entry(e.table, std::uint16_t(e.address + registers_of(e.encoding)));
    EXPECT_NE(next, &e);
  }
  // With duplicates ruled out above, the size of each set is its number of distinct indices. A
  // pair the map lacks altogether gives an empty set through operator[], so it fails as 0 and does
  // not throw.
  const std::pair<Item, int> counts[] = {{Item::measurement, kMeasCount}, {Item::valve_position, kValveCount},
                                         {Item::valve_command, kValveCount}, {Item::setpoint, setpoint_count()}};
  for (auto [item, n] : counts)
    for (Encoding e : {Encoding::float32, Encoding::float64}) EXPECT_EQ(int(seen[{item, e}].size()), n);
  EXPECT_EQ(int(seen[{Item::flag, Encoding::bit}].size()), kFlagCount);
  EXPECT_EQ(int(seen[{Item::limit_crossed, Encoding::bit}].size()), kLimitCount);
  // A loop's mode is mapped twice, as a coil and as a 16-bit register, and each form must cover
  // all loops.
  EXPECT_EQ(int(seen[{Item::loop_manual, Encoding::bit}].size()), loop_count());
  EXPECT_EQ(int(seen[{Item::loop_manual, Encoding::u16}].size()), loop_count());
  // Keys and units are the names table's.
  for (const Entry& e : register_map())
    if (e.item == Item::measurement) {
      EXPECT_EQ(e.key, measurement(e.index).key);
      EXPECT_EQ(e.unit, measurement(e.index).unit);
    }
}

TEST(WordOrder, LayoutOfEachOrderAndRoundTrip) {
  std::uint16_t r[4];
  put_f32(WordOrder::abcd, 1.0f, r);  // 0x3F800000
  EXPECT_EQ(r[0], 0x3F80);
  EXPECT_EQ(r[1], 0x0000);
  put_f32(WordOrder::cdab, 1.0f, r);
  EXPECT_EQ(r[0], 0x0000);
  EXPECT_EQ(r[1], 0x3F80);
  // Every byte differs, so any swap of bytes or words shows in the expected registers.
  const std::uint64_t v = 0x0102030405060708ull;
  put_u64(WordOrder::abcd, v, r);
  EXPECT_EQ((std::vector<std::uint16_t>(r, r + 4)), (std::vector<std::uint16_t>{0x0102, 0x0304, 0x0506, 0x0708}));
  put_u64(WordOrder::cdab, v, r);
  // cdab swaps the two words within each 32-bit half and leaves the halves in place; it is not a
  // full reversal, which would give 0x0708 first.
  EXPECT_EQ((std::vector<std::uint16_t>(r, r + 4)), (std::vector<std::uint16_t>{0x0304, 0x0102, 0x0708, 0x0506}));
  for (WordOrder o : {WordOrder::abcd, WordOrder::cdab})
    for (double x : {0.1, -2704.9999842463267, 1e-310, double(INFINITY), std::nan("0x5")}) {
      put_f64(o, x, r);
      const double y = get_f64(o, r);
      // Compared as bytes because a NaN is unequal to itself, and so that a change in the NaN's
      // payload or in the last bit of a value also fails.
      EXPECT_EQ(std::memcmp(&x, &y, 8), 0) << x;
    }
}

// Returns the reply PDU: the function code in byte 0, with 0x80 added for an exception, then the
// data. True from the handler means the connection may stay open. The client name given here is
// the source that the events file test looks for in its last line.
Bytes answer(LivePlant& live, const Bytes& pdu) {
  std::vector<std::uint8_t> reply;
  EXPECT_TRUE(answer_request(live, "127.0.0.1:1", pdu.data(), pdu.size(), reply));
  return reply;
}

// Four registers, high word first: 50.0 becomes 0x4049, 0, 0, 0.
std::vector<std::uint16_t> f64_regs(double x) {
  std::uint16_t r[4];
  put_f64(WordOrder::abcd, x, r);
  return {r, r + 4};
}
// Two registers, high word first: 40.0f becomes 0x4220, 0.
std::vector<std::uint16_t> f32_regs(float x) {
  std::uint16_t r[2];
  put_f32(WordOrder::abcd, x, r);
  return {r, r + 2};
}

// Starts from the default ServeConfig and sets just these three. Without the closed loop, the
// setpoint and loop addresses are refused with code 2, as the cases below expect.
ServeConfig config(bool lockstep, bool read_only, bool closed_loop) {
  ServeConfig c;
  c.lockstep = lockstep;
  c.read_only = read_only;
  c.scenario.closed_loop = closed_loop;
  return c;
}

// Each case runs on a plant of its own, so one case cannot hide or cause a change in another.
TEST(Requests, RefusedAsDocumentedAndNothingChanges) {
  struct Case {
    const char* what;
    ServeConfig config;
    Bytes pdu;
    int code;  // exception code, 0: answered
  };
  const ServeConfig lock = config(true, false, true), ro = config(true, true, true),
                    open = config(true, false, false), paced = config(false, false, true);
  auto regs = [](std::initializer_list<std::uint16_t> r) { return std::vector<std::uint16_t>(r); };
  // Code 1 is for a function not served or not permitted, 2 for addresses, 3 for counts and
  // values. For example, the 41 binary32 measurements take registers 0 to 81, so 4 registers from
  // 80 run past the end and give 2. A binary64 may not be split: valve 1 has 200 to 203, so a
  // write starting at 202 gives 2 although its data would be a good number.
  const Case cases[] = {
      {"unknown function", lock, {0x2B, 0x0E, 0x01, 0x00}, 1},
      {"read/write multiple is not served", lock, {23, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0}, 1},
      {"read count 0", lock, read_pdu(4, 0, 0), 3},
      {"read 126 registers", lock, read_pdu(4, 0, 126), 3},
      {"read 2001 coils", lock, read_pdu(1, 0, 2001), 3},
      {"read 125 registers across a gap", lock, read_pdu(4, 0, 125), 2},
      {"read past the last measurement", lock, read_pdu(4, 80, 4), 2},
      {"read an unmapped address", lock, read_pdu(3, 60000, 1), 2},
      {"read up to 65535 and beyond", lock, read_pdu(4, 65535, 2), 2},
      {"write a valve above 100 %", lock, write_pdu(200, f64_regs(100.5)), 3},
      {"write a valve below 0 %", lock, write_pdu(0, f32_regs(-0.1f)), 3},
      {"write a NaN valve", lock, write_pdu(200, f64_regs(NAN)), 3},
      {"write an infinite valve", lock, write_pdu(0, f32_regs(INFINITY)), 3},
      {"a good valve then a bad one", lock, write_pdu(200, [] { auto a = f64_regs(10), b = f64_regs(200);
                                                              // Valve 1 would accept its 10 alone; the unchanged
                                                              // fingerprint shows that a block takes effect whole
                                                              // or not at all.
                                                              a.insert(a.end(), b.begin(), b.end()); return a; }()), 3},
      {"write a NaN setpoint", lock, write_pdu(300, f64_regs(NAN)), 3},
      {"a setpoint above its range", lock, write_pdu(300 + 4 * 5, f64_regs(setpoint_name(6).hi + 1)), 3},
      {"a good setpoint then one below its range", lock, [] { auto a = f64_regs(120.5), b = f64_regs(setpoint_name(2).lo - 1);
                                                          // The same rule for setpoints: setpoint 1 at 300
                                                          // gets a good 120.5, setpoint 2 at 304 one below its
                                                          // lower bound, and neither may be applied.
                                                          a.insert(a.end(), b.begin(), b.end()); return write_pdu(300, a); }(), 3},
      {"half of a binary64", lock, write_pdu(200, regs({0x4044, 0})), 2},
      {"starting inside a binary64", lock, write_pdu(202, f64_regs(50)), 2},
      {"function 6 on a binary32", lock, {6, 0, 0, 0x42, 0x20}, 2},
      {"loop mode 2", lock, {6, 0x01, 0x90, 0, 2}, 3},
      {"coil value 0x1234", lock, {5, 0, 5, 0x12, 0x34}, 3},
      {"byte count disagrees", lock, {16, 0, 200, 0, 4, 6, 0, 0, 0, 0, 0, 0}, 3},
      {"write 124 registers", lock, [] { return write_pdu(0, std::vector<std::uint16_t>(124)); }(), 3},
      {"write coils past the flags", lock, {15, 0, 19, 0, 2, 1, 3}, 2},
      {"any write under read-only", ro, write_pdu(200, f64_regs(50)), 1},
      {"the reset coil under read-only", ro, coil_pdu(200, true), 1},
      {"a flag under read-only", ro, coil_pdu(5, true), 1},
      {"a setpoint without the controller", open, write_pdu(300, f64_regs(120)), 2},
      {"a loop coil without the controller", open, coil_pdu(100, true), 2},
      {"advance without lockstep", paced, {6, 0x01, 0xF4, 0, 1}, 2},
      {"read every measurement as binary64", lock, read_pdu(4, 200, 124), 0},
      {"read the status block", lock, read_pdu(4, 500, 13), 0},
      {"read under read-only", ro, read_pdu(4, 0, 82), 0},
  };
  for (const Case& c : cases) {
    LivePlant live(c.config, nullptr);  // no other thread: read without the lock
    const std::vector<double> before = fingerprint(live);
    const Bytes reply = answer(live, c.pdu);
    ASSERT_FALSE(reply.empty()) << c.what;
    if (c.code) {
      // An exception is exactly two bytes, the function code with its top bit set and the code: a
      // read with function 4 and count 0 gives 0x84, 3.
      EXPECT_EQ(reply, (Bytes{std::uint8_t(c.pdu[0] | 0x80), std::uint8_t(c.code)})) << c.what;
      EXPECT_TRUE(same_bits(before, fingerprint(live))) << c.what << ": a refused request changed the plant";
    } else {
      EXPECT_EQ(reply[0], c.pdu[0]) << c.what;
    }
  }
}

// Here the PDU's length does not fit its own fields, so the handler returns false and leaves the
// reply empty. That differs from the "byte count disagrees" case above, where the 6 bytes
// announced are all present but 4 registers need 8: that one is answered with exception 3.
TEST(Requests, MalformedPdusAskForTheConnectionToClose) {
  LivePlant live(config(true, false, true), nullptr);
  const Bytes cases[] = {{}, {3, 0, 0, 0}, {3, 0, 0, 0, 1, 9}, {5, 0, 5, 0xFF}, {16, 0, 200, 0, 1, 2, 0},
                         {16, 0, 200, 0, 1, 2, 0, 0, 0}, {15, 0, 0, 0}};
  for (const Bytes& pdu : cases) {
    std::vector<std::uint8_t> reply;
    EXPECT_FALSE(answer_request(live, "x", pdu.data(), pdu.size(), reply)) << pdu.size() << " bytes";
    EXPECT_TRUE(reply.empty());
  }
}

// The measurements as the binary64 registers give them.
std::vector<double> meas_over_the_wire(LivePlant& live) {
  // 41 values of 4 registers are 164, more than the 125 one read may ask for. The first read takes
  // 31 whole values (124 registers), the second the other 10 (40 registers).
  Bytes r = answer(live, read_pdu(4, 200, 124));
  const Bytes rest = answer(live, read_pdu(4, 324, 40));
  // Skips the second reply's function code and byte count, so the data of both reads run on
  // without a break.
  r.insert(r.end(), rest.begin() + 2, rest.end());
  std::vector<double> m;
  for (int k = 0; k < kMeasCount; ++k) {
    std::uint16_t regs[4];
    // Value k starts at byte 2 + 8k, each register high byte first: for k = 1 and i = 0 these are
    // bytes 10 and 11.
    for (int i = 0; i < 4; ++i) regs[i] = std::uint16_t(r[2 + 8 * k + 2 * i] << 8 | r[3 + 8 * k + 2 * i]);
    m.push_back(get_f64(WordOrder::abcd, regs));
  }
  return m;
}

// Function 6 on register 500 (0x01F4), with n up to 65535: 3600 is sent as 0x0E, 0x10. A
// successful write is echoed, so tests compare the reply with this same PDU.
Bytes advance_pdu(unsigned n) { return {6, 0x01, 0xF4, std::uint8_t(n >> 8), std::uint8_t(n)}; }

// One simulated hour with valve, setpoint, loop and flag writes, through the
// registers in two ways of splitting the advances, against the library's
// session with the same changes at the same steps: the same bits.
TEST(Requests, LockstepThroughTheRegistersIsTheSessionBitForBit) {
  struct Write {
    // Steps already taken when the write is sent. The list must be in ascending order, since the
    // plant can only be advanced up to the next one.
    long step;
    Bytes pdu;
  };
  // Addresses count from 0 and the library's items from 1: register 200 + 4 * 9 is valve 10, coil
  // 5 is flag 6, register 300 + 4 * 5 is setpoint 6 and register 400 is loop 1. These must match
  // the calls on the Session below, in value and in step.
  const std::vector<Write> writes = {
      {600, write_pdu(200 + 4 * 9, f64_regs(41.25))},   // reactor coolant valve (its loop goes manual)
      {1200, coil_pdu(5, true)},                         // feed 3 lost
      {1800, write_pdu(300 + 4 * 5, f64_regs(21.0))},   // production setpoint
      {2400, {6, 0x01, 0x90, 0, 0}},                    // loop 1 back to automatic
  };
  auto through_registers = [&](long chunk) {
    LivePlant live(config(true, false, true), nullptr);
    long at = 0;
    for (const Write& w : writes) {
      // The last advance before a write is cut to land on its step: with chunk 7, 600 steps are 85
      // advances of 7 and one of 5. The increment computes the same minimum as the body, because
      // `at` has not changed in between.
      for (; at < w.step; at += std::min(chunk, w.step - at)) answer(live, advance_pdu(unsigned(std::min(chunk, w.step - at))));
      EXPECT_EQ(answer(live, w.pdu)[0], w.pdu[0]);
    }
    for (; at < 3600; at += std::min(chunk, 3600 - at)) answer(live, advance_pdu(unsigned(std::min(chunk, 3600 - at))));
    return meas_over_the_wire(live);
  };
  Session s;
  s.step(600);
  s.set_valve(10, 41.25, "here");
  s.step(600);
  s.set_fault(6, true, "here");
  s.step(600);
  s.set_setpoint(6, 21.0, "here");
  s.step(600);
  s.set_loop_mode(1, false, "here");
  s.step(1200);
  const std::vector<double> direct(s.plant().meas().data(), s.plant().meas().data() + kMeasCount);
  // A chunk of 3600 gives the same split as the direct calls (four times 600, then 1200); a chunk
  // of 7 shows that the split itself leaves no trace in the results.
  EXPECT_TRUE(same_bits(through_registers(3600), direct));
  EXPECT_TRUE(same_bits(through_registers(7), direct));
}

TEST(Requests, TripShownInTheRegistersAndHeldUntilReset) {
  // Open loop with the purge shut, the reactor pressure climbs past its limit.
  LivePlant live(config(true, false, false), nullptr);
  // Register 220 is valve 6, the purge.
  answer(live, write_pdu(200 + 4 * 5, f64_regs(0)));
  for (int i = 0; i < 12 && answer(live, read_pdu(2, 8, 1))[2] == 0; ++i)
    EXPECT_EQ(answer(live, advance_pdu(3600)), advance_pdu(3600)) << "the advance that trips is answered";
  // Nine inputs need two data bytes: inputs 0 to 7, the limits, are in bits[2], and input 8,
  // tripped, is the lowest bit of bits[3].
  const Bytes bits = answer(live, read_pdu(2, 0, 9));
  ASSERT_EQ(bits[3] & 1, 1) << "no trip within 12 h";
  EXPECT_EQ(bits[2], 1) << "reactor_pressure_high is the first limit";
  // Registers 500 to 521 in one read; the lambdas below take a register's own address and find its
  // place in this reply.
  const Bytes status = answer(live, read_pdu(4, 500, 22));
  EXPECT_EQ(status[2 + 2 * 8 + 1], 1);  // first_limit
  const auto u32_at = [&](int reg) {
    const std::uint8_t* b = status.data() + 2 + 2 * (reg - 500);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
  };
  const auto f32_at = [&](int reg) {
    const std::uint32_t v = u32_at(reg);
    float x;
    std::memcpy(&x, &v, 4);
    return x;
  };
  const std::int64_t steps = live.session().steps();
  // The advances before the tripping one ran their full 3600 steps, so the remainder is what the
  // last one managed: 8000 steps in all would mean two full advances and 800.
  EXPECT_EQ(u32_at(514), std::uint32_t(steps % 3600)) << "last_advance_steps: the steps up to the trip";
  EXPECT_GT(u32_at(514), 0u);
  EXPECT_EQ(u32_at(518), std::uint32_t(steps)) << "the step count's uint32 mirror";
  EXPECT_EQ(f32_at(516), float(live.session().plant().time())) << "the plant time's binary32 mirror";
  EXPECT_EQ(f32_at(520), float(live.session().plant().trip().first_time)) << "the trip time's binary32 mirror";
  std::vector<double> before = meas_over_the_wire(live);
  EXPECT_EQ(answer(live, advance_pdu(100)), (Bytes{0x86, 4})) << "an advance after the trip is refused";
  // The whole block is compared, so a refused advance must not reset last_advance_steps to 0
  // either.
  EXPECT_EQ(answer(live, read_pdu(4, 500, 22)), status) << "a refused advance changed the status";
  EXPECT_EQ(answer(live, advance_pdu(0)), advance_pdu(0)) << "an advance of 0 asks nothing of the plant";
  EXPECT_TRUE(same_bits(before, meas_over_the_wire(live))) << "a tripped plant stepped";
  answer(live, coil_pdu(200, true));
  EXPECT_EQ(answer(live, read_pdu(2, 8, 1))[2], 0);
  // Registers 504 to 507 hold the 64-bit step count, back at 0 after the reset.
  EXPECT_EQ(answer(live, read_pdu(4, 504, 4)), (Bytes{4, 8, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The reference must be open loop like the plant under test, or its start would be another
  // scenario's.
  SessionOptions open_loop;
  open_loop.closed_loop = false;
  Session fresh(open_loop);
  const std::vector<double> start(fresh.plant().meas().data(), fresh.plant().meas().data() + kMeasCount);
  EXPECT_TRUE(same_bits(meas_over_the_wire(live), start)) << "reset is not the scenario's start";
}

// Past the log's bound: the session keeps its last kLogKept entries and
// counts the others, while the record's events file gets every one, from
// single writes and from block writes of setpoints alike.
TEST(Requests, TheEventsFileGetsEveryChangeWhileTheLogKeepsItsLast) {
  // The process id keeps test processes that run at the same time from writing to one file.
  const std::string path = ::testing::TempDir() + "bound_" + std::to_string(::getpid()) + ".csv";
  const ServeConfig c = config(true, false, true);
  LivePlant live(c, std::make_unique<Recorder>(path, c.scenario.record, true, c.scenario.sample_s));
  // A block of setpoints 4 and 5, each somewhere in its range.
  auto setpoints = [](long i) {
    std::vector<std::uint16_t> r;
    for (int k : {4, 5}) {
      const SetpointName& n = setpoint_name(k);
      // The fraction is 1/4, 1/2 or 3/4 of the range, always inside it. Blocks are sent at i = 99,
      // 199, 299 and so on, where i % 3 runs 0, 1, 2, so each block differs from the one before.
      const std::vector<std::uint16_t> v = f64_regs(n.lo + (n.hi - n.lo) * double(1 + i % 3) / 4);
      r.insert(r.end(), v.begin(), v.end());
    }
    return write_pdu(300 + 4 * 3, r);
  };
  const long writes = long(kLogKept) + 30;
  for (long i = 0; i < writes; ++i) {
    const Bytes pdu = i % 100 == 99 ? setpoints(i) : write_pdu(200 + 4 * 9, f64_regs(i % 2 ? 40.0 : 41.0));
    ASSERT_EQ(answer(live, pdu)[0], pdu[0]) << i;
    if (i % 1000 == 0) answer(live, advance_pdu(60));
  }
  const Session& s = live.session();
  EXPECT_EQ(s.log().size(), kLogKept);
  EXPECT_GT(s.log_dropped(), 0);
  // The expected number is the session's own count, not one worked out from the requests: a block
  // of two setpoints is one request but changes two items.
  const std::int64_t made = s.log_count();
  const LogEntry last = s.log().back();
  // The record is finished before its file is opened for reading, so that the last entries are in
  // it.
  ASSERT_TRUE(live.finish_record());
  std::ifstream events(Recorder::events_path(path));
  std::string line, final;
  std::int64_t lines = -1;  // the header is no entry
  while (std::getline(events, line)) ++lines, final = line;
  EXPECT_EQ(lines, made);
  // Source, kind and item of the newest entry, so the file must also end with the right change and
  // not just have the right number of lines.
  const std::string tail = ",127.0.0.1:1," + std::string(change_kind_name(last.kind)) + "," + std::to_string(last.item) + ",";
  EXPECT_NE(final.find(tail), std::string::npos) << final;
  std::remove(path.c_str());
  std::remove(Recorder::events_path(path).c_str());
}

// A plant whose reading turns non-finite (flag 17 far past its bound, set
// in the store as no request can) in a recorded lockstep session: the
// advance that does it is answered, later ones get 04, the events file has
// the failure and the run file no row of those readings.
TEST(Requests, AFailedPlantIsRefusedFurtherAdvancesAndNotedInTheRecord) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("plantsim_failed_record_" + std::to_string(::getpid()));
  // An earlier run that ended before its cleanup may have left a directory with the same process
  // id.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string run = (dir / "run.csv").string();
  const ServeConfig c = config(true, false, true);
  LivePlant live(c, std::make_unique<Recorder>(run, c.scenario.record, true, 60));
  // The session hands out a const plant, hence the cast. The array is indexed by flag number, from
  // 1, while the coil written next counts from 0: coil 16 switches on flag 17.
  entry_point(const_cast<Plant&>(live.session().plant())).store.options.intensity[17] = 1e100;
  answer(live, coil_pdu(16, true));
  EXPECT_EQ(answer(live, advance_pdu(3600)), advance_pdu(3600));
  EXPECT_EQ(answer(live, advance_pdu(1)), (Bytes{0x86, 4}));
  EXPECT_EQ(answer(live, advance_pdu(0)), advance_pdu(0)) << "an advance of 0 asks nothing of the plant";
  // Discrete input 9 is the failed state; the reply is the function, one data byte and the bit
  // set.
  EXPECT_EQ(answer(live, read_pdu(2, 9, 1)), (Bytes{2, 1, 1}));
  const long steps = long(live.session().steps());
  live.finish_record();

  std::ifstream events(Recorder::events_path(run));
  const std::string text((std::istreambuf_iterator<char>(events)), std::istreambuf_iterator<char>());
  // Starts at the comma before the step count, so the column ahead of it is not compared. The
  // source is "plant" since no client made this entry.
  const std::string line = "," + std::to_string(steps) + ",plant,failed,21,reactor_coolant_temp,,-inf,\n";
  EXPECT_NE(text.find(line), std::string::npos) << text;
  std::ifstream rows(run);
  const std::string csv((std::istreambuf_iterator<char>(rows)), std::istreambuf_iterator<char>());
  // Searches the whole text, header included, so a column name containing "inf" or "nan" would
  // fail here too.
  EXPECT_EQ(csv.find("inf"), std::string::npos);
  EXPECT_EQ(csv.find("nan"), std::string::npos);
  // The division drops a part minute: 150 steps would give the header, the start and 2 rows, 4
  // lines in all.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 1 + steps / 60) << "header, start, a row a minute";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace plantsim::modbus
