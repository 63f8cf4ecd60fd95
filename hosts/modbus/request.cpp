// The request handler. Checks run in the protocol's order (function, count,
// address, value); a write is checked whole, then applied.
#include "request.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "live_plant.h"
#include "plantsim/control.h"
#include "plantsim/events.h"
#include "register_map.h"

namespace plantsim::modbus {

namespace {

// These keep a PDU within 253 bytes: 125 registers or 2000 bits are 250 data bytes after a 2-byte
// head, and 123 registers or 1968 bits are 246 after a 6-byte head. The byte count also has to fit
// in one byte.
constexpr int kMaxReadRegisters = 125, kMaxReadBits = 2000;
constexpr int kMaxWriteRegisters = 123, kMaxWriteBits = 1968;

// High byte first, so 0x01 0x2C is 300. Reads two bytes, so the caller must have checked the
// length.
std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }

// Replaces whatever reply held. The top bit of the function code marks the failure: function 3 is
// answered as 0x83.
void exception(std::vector<std::uint8_t>& reply, std::uint8_t fc, std::uint8_t code) {
  reply = {std::uint8_t(fc | 0x80), code};
}

// A double as binary32, overflowing to an infinity (a plain conversion of a
// value beyond the float range is undefined).
float to_float(double v) {
  // An infinity or a NaN skips this line and converts as it is.
  if (std::isfinite(v) && std::fabs(v) > double(FLT_MAX)) return v > 0 ? INFINITY : -INFINITY;
  return float(v);
}

// Items that exist only in closed loop. check_write() refuses to write them otherwise, while
// value_of() still gives a reading.
bool needs_controller(Item i) { return i == Item::setpoint || i == Item::loop_manual; }

// The value of an entry now, as a double (bits, counts and limit numbers
// exactly; each is small and whole, so the registers take it as it is).
double value_of(const Session& s, const Entry& e) {
  const Plant& p = s.plant();
  const TripStatus& t = p.trip();
  switch (e.item) {
    case Item::measurement: return p.meas()[e.index];
    case Item::valve_position: return p.valve_position(e.index);
    case Item::valve_command: return p.mv()[e.index];
    case Item::setpoint: return s.closed_loop() ? s.controller()->setpoint(e.index) : NAN;
    case Item::loop_manual: return s.closed_loop() ? double(s.controller()->is_manual(e.index)) : 1;
    case Item::flag: return p.disturbance(e.index);
    case Item::plant_time: return p.time();
    case Item::step_count: return double(s.steps());
    case Item::advance:
    case Item::reset: return 0;
    case Item::limit_crossed: return t.tripped && ((t.first_limits >> (e.index - 1)) & 1u);
    case Item::tripped: return t.tripped;
    case Item::first_limit: return t.tripped ? t.first_limit() : 0;
    case Item::trip_time: return t.tripped ? t.first_time : 0;
    case Item::failed: return s.failed_reading() != 0;
    case Item::failed_reading: return s.failed_reading();
    case Item::last_advance_steps: return 0;  // a count: count_of
  }
  return 0;
}

// The value of a count entry (uint32, uint64) now; a uint32 keeps the low 32 bits.
std::uint64_t count_of(const LivePlant& live, const Session& s, const Entry& e) {
  return e.item == Item::last_advance_steps ? live.last_advance_steps() : std::uint64_t(s.steps());
}

// The registers of an entry now.
void registers_now(const LivePlant& live, const Session& s, const Entry& e, std::uint16_t* regs) {
  const WordOrder o = live.config().word_order;
  switch (e.encoding) {
    case Encoding::bit:
    case Encoding::u16: regs[0] = std::uint16_t(value_of(s, e)); break;
    case Encoding::float32: put_f32(o, to_float(value_of(s, e)), regs); break;
    case Encoding::float64: put_f64(o, value_of(s, e), regs); break;
    case Encoding::u64: put_u64(o, count_of(live, s, e), regs); break;
    case Encoding::u32: put_u32(o, std::uint32_t(count_of(live, s, e)), regs); break;
  }
}

bool read_request(LivePlant& live, std::uint8_t fc, const std::uint8_t* pdu, std::size_t n,
                  std::vector<std::uint8_t>& reply) {
  if (n != 5) return false;
  const bool bits = fc <= 2;
  const Table table = fc == 1 ? Table::coil : fc == 2 ? Table::discrete_input
                              : fc == 3 ? Table::holding_register : Table::input_register;
  const unsigned address = be16(pdu + 1), count = be16(pdu + 3);
  if (count < 1 || count > unsigned(bits ? kMaxReadBits : kMaxReadRegisters))
    return exception(reply, fc, kIllegalDataValue), true;
  if (address + count > 65536) return exception(reply, fc, kIllegalDataAddress), true;
  for (unsigned a = address; a < address + count;) {
    const Entry* e = find_entry(table, std::uint16_t(a));
    if (!e) return exception(reply, fc, kIllegalDataAddress), true;
    a = e->address + unsigned(registers_of(e->encoding));
  }
  std::lock_guard<TurnLock> lock(live.mutex());
  const Session& s = live.session();
  reply = {fc, std::uint8_t(bits ? (count + 7) / 8 : 2 * count)};
  reply.resize(2 + reply[1], 0);
  const Entry* e = nullptr;
  std::uint16_t regs[4] = {};
  for (unsigned a = address; a < address + count; ++a) {
    if (!e || a >= e->address + unsigned(registers_of(e->encoding))) {
      e = find_entry(table, std::uint16_t(a));
      registers_now(live, s, *e, regs);
    }
    const std::uint16_t v = regs[a - e->address];
    const unsigned i = a - address;
    if (bits) {
      if (v) reply[2 + i / 8] = std::uint8_t(reply[2 + i / 8] | 1u << (i % 8));
    } else {
      reply[2 + 2 * i] = std::uint8_t(v >> 8);
      reply[3 + 2 * i] = std::uint8_t(v);
    }
  }
  return true;
}

// One value of a write, decoded and checked.
struct Write {
  // Points into the static register map, so it outlives the request.
  const Entry* entry;
  double value;
};

// The change a write makes to the session, for the session's own check.
Change change_of(const Session& s, const Write& w) {
  const double v = w.value;
  switch (w.entry->item) {
    case Item::valve_command: return {long(s.steps()), ChangeKind::valve, w.entry->index, v, ""};
    case Item::setpoint: return {long(s.steps()), ChangeKind::setpoint, w.entry->index, v, ""};
    case Item::loop_manual: return {long(s.steps()), ChangeKind::loop_mode, w.entry->index, v, ""};
    default: return {long(s.steps()), ChangeKind::fault, w.entry->index, v, ""};
  }
}

// Checks one value; returns the exception code, or 0 when it may be
// applied. The session checks its own changes (nothing is copied); none
// of them depends on the state another value of the write leaves.
std::uint8_t check_write(const LivePlant& live, const Session& s, const Write& w) {
  const Entry& e = *w.entry;
  if (!e.writable) return kIllegalDataAddress;
  if (needs_controller(e.item) && !s.closed_loop()) return kIllegalDataAddress;
  switch (e.item) {
    case Item::valve_command:
    case Item::setpoint:
    case Item::loop_manual:
    case Item::flag:
      try {
        s.check(change_of(s, w));
      } catch (const std::logic_error&) {  // invalid_argument, out_of_range
        return kIllegalDataValue;
      }
      return 0;
    case Item::reset: return w.value == 0 || w.value == 1 ? 0 : kIllegalDataValue;
    case Item::advance:
      if (!live.config().lockstep) return kIllegalDataAddress;
      if (w.value > double(live.config().max_advance)) return kIllegalDataValue;
      // A plant that tripped or failed cannot go on until reset: an advance
      // would take no step, and the client must know.
      return w.value != 0 && (s.tripped() || s.failed_reading()) ? kServerDeviceFailure : 0;
    default: return kIllegalDataAddress;
  }
}

void apply(LivePlant& live, const Write& w, const std::string& client) {
  Session& s = live.session();
  const int k = w.entry->index;
  switch (w.entry->item) {
    case Item::valve_command: s.set_valve(k, w.value, client); break;
    case Item::setpoint: s.set_setpoint(k, w.value, client); break;
    case Item::loop_manual: s.set_loop_mode(k, w.value != 0, client); break;
    case Item::flag: s.set_fault(k, w.value != 0, client); break;
    case Item::reset:
      if (w.value != 0) live.restart(client);
      break;
    case Item::advance: live.note_advance(live.take_steps(long(w.value))); break;
    default: break;
  }
}

// A refused change goes into the record with the exception it was answered with.
void note_refused(LivePlant& live, const Write& w, const std::string& client, std::uint8_t code) {
  const Session& s = live.session();
  const Item i = w.entry->item;
  if (i != Item::valve_command && i != Item::setpoint && i != Item::loop_manual && i != Item::flag) return;
  Change c = change_of(s, w);
  c.source = client;
  live.note_refused(refused_event(c, s.time(), s.steps(), value_of(s, *w.entry), "exception 0" + std::to_string(code)));
}

// Checks every value, then applies them all; returns the exception code or 0.
std::uint8_t write_all(LivePlant& live, const std::vector<Write>& writes, const std::string& client) {
  std::lock_guard<TurnLock> lock(live.mutex());
  for (const Write& w : writes)
    if (std::uint8_t code = check_write(live, live.session(), w)) {
      note_refused(live, w, client, code);
      return code;
    }
  try {
    for (const Write& w : writes) {
      apply(live, w, client);
      live.note_changes();
    }
  } catch (const std::exception& e) {  // every value was checked: nothing the request did wrong; the server goes on
    live.report_error(e.what());
    return kServerDeviceFailure;
  }
  return 0;
}

// The entries that registers address..address+count-1 of a table hold
// whole, with their values from data; false: a gap or a part of a value.
bool decode_registers(const LivePlant& live, unsigned address, unsigned count, const std::uint8_t* data,
                      std::vector<Write>& writes) {
  std::uint16_t regs[4];
  for (unsigned a = address; a < address + count;) {
    const Entry* e = find_entry(Table::holding_register, std::uint16_t(a));
    const unsigned width = e ? unsigned(registers_of(e->encoding)) : 0;
    // The first test refuses a gap, the second a start inside a value, the third a value cut off
    // at the end. For the float32 setpoint at 100..101, a write of 101 alone fails the second and
    // a write of 100 alone the third. Function 6 has a count of 1, so it can reach only the
    // one-register entries.
    if (!e || e->address != a || a + width > address + count) return false;
    for (unsigned i = 0; i < width; ++i) regs[i] = be16(data + 2 * (a - address + i));
    const WordOrder o = live.config().word_order;
    // Stands for a u16 entry; the float encodings replace it below.
    double v = regs[0];
    if (e->encoding == Encoding::float32) v = double(get_f32(o, regs));
    if (e->encoding == Encoding::float64) v = get_f64(o, regs);
    writes.push_back({e, v});
    a += width;
  }
  return true;
}

bool write_request(LivePlant& live, std::uint8_t fc, const std::uint8_t* pdu, std::size_t n,
                   const std::string& client, std::vector<std::uint8_t>& reply) {
  const bool single = fc == 5 || fc == 6;
  // n < 6 is tested first, so that pdu[5] is read only when it is there. A multiple write must be
  // exactly its 6-byte head plus the announced data bytes.
  if (single ? n != 5 : (n < 6 || n != 6u + pdu[5])) return false;
  if (live.config().read_only) return exception(reply, fc, kIllegalFunction), true;
  const unsigned address = be16(pdu + 1);
  const unsigned count = single ? 1 : be16(pdu + 3);
  const bool bits = fc == 5 || fc == 15;
  if (!single) {
    const unsigned bytes = pdu[5];
    const unsigned most = bits ? kMaxWriteBits : kMaxWriteRegisters;
    // The byte count must match the count exactly, 2 bytes for 10 coils for instance. Together
    // with the length test above this keeps the decoding below inside the PDU.
    if (count < 1 || count > most || bytes != (bits ? (count + 7) / 8 : 2 * count))
      return exception(reply, fc, kIllegalDataValue), true;
  }
  if (fc == 5 && be16(pdu + 3) != 0xFF00 && be16(pdu + 3) != 0x0000)
    return exception(reply, fc, kIllegalDataValue), true;
  if (address + count > 65536) return exception(reply, fc, kIllegalDataAddress), true;
  std::vector<Write> writes;
  if (bits) {
    for (unsigned i = 0; i < count; ++i) {
      const Entry* e = find_entry(Table::coil, std::uint16_t(address + i));
      if (!e) return exception(reply, fc, kIllegalDataAddress), true;
      // Multiple coils are packed lowest bit first, as in a read reply: i = 9 is bit 1 of pdu[7].
      const bool on = single ? be16(pdu + 3) == 0xFF00 : (pdu[6 + i / 8] >> (i % 8)) & 1u;
      writes.push_back({e, on ? 1.0 : 0.0});
    }
  } else if (!decode_registers(live, address, count, single ? pdu + 3 : pdu + 6, writes)) {
    return exception(reply, fc, kIllegalDataAddress), true;
  }
  // Up to here nothing in the plant has been touched and no lock taken.
  if (std::uint8_t code = write_all(live, writes, client)) return exception(reply, fc, code), true;
  // A single write echoes the request; a multiple write answers address and count.
  reply.assign(pdu, pdu + 5);
  return true;
}

}  // namespace

bool answer_request(LivePlant& live, const std::string& client, const std::uint8_t* pdu,
                    std::size_t n, std::vector<std::uint8_t>& reply) {
  reply.clear();
  // An empty PDU has no function code to answer with, so it counts as malformed.
  if (n < 1) return false;
  const std::uint8_t fc = pdu[0];
  switch (fc) {
    case 1:
    case 2:
    case 3:
    case 4: return read_request(live, fc, pdu, n, reply);
    case 5:
    case 6:
    case 15:
    case 16: return write_request(live, fc, pdu, n, client, reply);
    default:
      // An unknown function is still a request with an answer: returning true keeps the connection
      // open, where false would make the caller close it.
      exception(reply, fc, kIllegalFunction);
      return true;
  }
}

}  // namespace plantsim::modbus
