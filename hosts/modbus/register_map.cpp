// The register map, laid out in blocks at round addresses so that a reader
// can tell a block from its first digit; each block follows a table of the
// library in its own order.
#include "register_map.h"

#include <algorithm>
#include <cstdio>

#include "plantsim/control.h"
#include "plantsim/names.h"

namespace plantsim::modbus {

namespace {

// Block starts. A block of 64-bit values starts where its 32-bit twin's
// address plus 200 is, so that the two are easy to pair up.
constexpr std::uint16_t kMeas32 = 0, kPosition32 = 100, kMeas64 = 200, kPosition64 = 400,
                        kStatus = 500;
constexpr std::uint16_t kValve32 = 0, kSetpoint32 = 100, kValve64 = 200, kSetpoint64 = 300,
                        kLoopMode = 400, kAdvance = 500;
constexpr std::uint16_t kFlagCoil = 0, kLoopCoil = 100, kResetCoil = 200;
// The limits are numbered 1 to 8 and take one bit each from address 0, so they fill 0 to 7 and the
// tripped bit follows directly. A ninth limit would collide with it.
constexpr std::uint16_t kLimitInput = 0, kTrippedInput = 8, kFailedInput = 9;

// Collects entries in whatever order build() adds them; done() puts them into the order that
// lookups depend on.
class Builder {
 public:
  // The address is taken by reference and moved past the new entry, so successive calls with the
  // same variable pack their values without gaps.
  void add(Table t, std::uint16_t& address, Encoding e, Item item, int index, std::string key,
           std::string unit, std::string description, bool writable) {
    map_.push_back({t, address, e, item, index, std::move(key), std::move(unit),
                    std::move(description), writable});
    // The entry above has already stored its own start. A float64 added at 500 leaves the address
    // at 504, a u16 added there leaves it at 505.
    address = std::uint16_t(address + registers_of(e));
  }
  // One entry per signal of a names table.
  template <typename Name>
  void signals(Table t, std::uint16_t address, Encoding e, Item item, const Name* names, int count,
               const std::string& suffix, bool writable) {
    // The address is this method's own copy, so the caller's block start does not move. The index
    // stored is the signal's number from the table, not the loop counter k.
    for (int k = 0; k < count; ++k)
      add(t, address, e, item, names[k].number, names[k].key, names[k].unit,
          names[k].description + suffix, writable);
  }
  std::vector<Entry> done() {
    // find_entry does a binary search over this order, table first and then address, so its
    // comparison has to agree with this one.
    std::stable_sort(map_.begin(), map_.end(), [](const Entry& a, const Entry& b) {
      return a.table != b.table ? a.table < b.table : a.address < b.address;
    });
    // A member is not moved from implicitly on return, hence the explicit move. It leaves the
    // builder spent, so this is its last call.
    return std::move(map_);
  }

 private:
  std::vector<Entry> map_;
};

std::vector<Entry> build() {
  Builder b;
  std::vector<SignalName> positions(kValveNames, kValveNames + kValveCount);
  std::vector<SetpointName> setpoints;
  std::vector<LoopName> loops;
  // Setpoint and loop names are fetched by number, counting from 1. The copies give signals() a
  // contiguous array to walk for the setpoints.
  for (int k = 1; k <= setpoint_count(); ++k) setpoints.push_back(setpoint_name(k));
  for (int k = 1; k <= loop_count(); ++k) loops.push_back(loop_name(k));
  const Table ir = Table::input_register, hr = Table::holding_register;

  for (Encoding e : {Encoding::float32, Encoding::float64}) {
    const bool wide = e == Encoding::float64;
    // The 41 measurements need 82 registers as float32, 0 to 81, and 164 as float64, 200 to 363.
    // Both runs end before the next input block, at 100 and at 400.
    b.signals(ir, wide ? kMeas64 : kMeas32, e, Item::measurement, kMeasNames, kMeasCount, "", false);
    b.signals(ir, wide ? kPosition64 : kPosition32, e, Item::valve_position, positions.data(),
              kValveCount, " (position)", false);
    b.signals(hr, wide ? kValve64 : kValve32, e, Item::valve_command, kValveNames, kValveCount,
              " (command, 0..100; closed loop: puts its loop in manual)", true);
    b.signals(hr, wide ? kSetpoint64 : kSetpoint32, e, Item::setpoint, setpoints.data(),
              setpoint_count(), " setpoint (closed loop only)", true);
  }
  // Addresses from here follow from the order of the calls: plant_time takes 500 to 503,
  // step_count 504 to 507, first_limit 508, trip_time 509 to 512, failed_reading 513 and
  // last_advance_steps 514 to 515. An entry inserted in between would shift the later ones under
  // clients that have the addresses fixed, while one added after the last leaves them alone.
  std::uint16_t a = kStatus;
  b.add(ir, a, Encoding::float64, Item::plant_time, 0, "plant_time", "h", "plant time since the start", false);
  b.add(ir, a, Encoding::u64, Item::step_count, 0, "step_count", "", "steps of one second since the start", false);
  b.add(ir, a, Encoding::u16, Item::first_limit, 0, "first_limit", "",
        "number of the first limit crossed (1..8), 0 before a trip", false);
  b.add(ir, a, Encoding::float64, Item::trip_time, 0, "trip_time", "h", "plant time of the trip, 0 before a trip", false);
  b.add(ir, a, Encoding::u16, Item::failed_reading, 0, "failed_reading", "",
        "number of the measurement (1..41) that is not finite, 0 while every reading is finite", false);
  b.add(ir, a, Encoding::u32, Item::last_advance_steps, 0, "last_advance_steps", "steps",
        "steps the last advance took: fewer than asked when the plant tripped or failed part way; "
        "0 before the first advance since the start", false);
  // 32-bit mirrors of the 64-bit values above, for clients that read no
  // 64-bit types (a PLC, mbpoll). A binary32 time in hours is within half a
  // second of the plant time below 4,096 h; a uint32 count wraps at 2^32,
  // and a client that reads 32-bit integers as signed (mbpoll) shows it
  // right below 2^31 steps (68 years).
  b.add(ir, a, Encoding::float32, Item::plant_time, 0, "plant_time", "h",
        "plant time since the start, as binary32: within half a second below 4,096 h", false);
  // The mirrors reuse the item and key of their 64-bit twins, so a key alone does not identify an
  // entry; the encoding or the address tells them apart.
  b.add(ir, a, Encoding::u32, Item::step_count, 0, "step_count", "",
        "steps since the start, modulo 2^32 (read as signed: right below 2^31 steps, 68 years)", false);
  b.add(ir, a, Encoding::float32, Item::trip_time, 0, "trip_time", "h",
        "plant time of the trip as binary32 (within half a second below 4,096 h), 0 before a trip", false);

  a = kLoopMode;
  for (const LoopName& l : loops)
    b.add(hr, a, Encoding::u16, Item::loop_manual, l.number, l.key, "",
          std::string("loop mode, 1 manual, 0 automatic (closed loop only): ") + l.description, true);
  a = kAdvance;
  b.add(hr, a, Encoding::u16, Item::advance, 0, "advance", "steps",
        "write N: take N steps of one second now, answered when done (--lockstep only); "
        "refused with 04 after a trip or a failure, until reset; reads 0", true);

  b.signals(Table::coil, kFlagCoil, Encoding::bit, Item::flag, kFlagNames, kFlagCount, "", true);
  // These coils carry the same item and loop number as the mode registers from 400 on, so a loop's
  // mode can be reached through either table.
  a = kLoopCoil;
  for (const LoopName& l : loops)
    b.add(Table::coil, a, Encoding::bit, Item::loop_manual, l.number, l.key, "",
          std::string("loop manual (1) or automatic (0) (closed loop only): ") + l.description, true);
  a = kResetCoil;
  b.add(Table::coil, a, Encoding::bit, Item::reset, 0, "reset", "",
        "write 1: start again from the scenario (the trip cleared); reads 0", true);

  a = kLimitInput;
  for (const LimitName& l : kLimitNames)
    b.add(Table::discrete_input, a, Encoding::bit, Item::limit_crossed, l.number, l.key, "",
          l.description + std::string(", crossed at the trip"), false);
  a = kTrippedInput;
  b.add(Table::discrete_input, a, Encoding::bit, Item::tripped, 0, "tripped", "",
        "the plant has tripped; no step is taken until reset", false);
  a = kFailedInput;
  b.add(Table::discrete_input, a, Encoding::bit, Item::failed, 0, "failed", "",
        "a reading is not finite: the plant cannot go on, no step is taken until reset", false);
  return b.done();
}

}  // namespace

const char* table_name(Table t) {
  switch (t) {
    case Table::coil: return "coil";
    case Table::discrete_input: return "discrete input";
    case Table::input_register: return "input register";
    case Table::holding_register: return "holding register";
  }
  return "?";
}

// Sizes count 16-bit registers, so a 64-bit value takes 4. A bit counts as 1 because coils and
// discrete inputs are addressed one by one.
int registers_of(Encoding e) {
  switch (e) {
    case Encoding::bit:
    case Encoding::u16: return 1;
    case Encoding::float32:
    case Encoding::u32: return 2;
    case Encoding::float64:
    case Encoding::u64: return 4;
  }
  return 1;
}

const char* encoding_name(Encoding e) {
  switch (e) {
    case Encoding::bit: return "bit";
    case Encoding::u16: return "uint16";
    case Encoding::float32: return "float32";
    case Encoding::float64: return "float64";
    case Encoding::u64: return "uint64";
    case Encoding::u32: return "uint32";
  }
  return "?";
}

const std::vector<Entry>& register_map() {
  // Built on the first call, with the language making that initialisation happen once even when
  // threads race. The vector then lives until the program ends, so pointers from find_entry stay
  // valid.
  static const std::vector<Entry> map = build();
  return map;
}

// Any address inside a value finds its entry, not just the first. For input register 502 the
// search stops at the entry starting at 504 and steps back to plant_time at 500, which covers 500
// to 503. A caller that needs the start must compare the address itself.
const Entry* find_entry(Table t, std::uint16_t address) {
  const std::vector<Entry>& m = register_map();
  // The last entry of table t that starts at or before address.
  auto it = std::upper_bound(m.begin(), m.end(), std::make_pair(t, address),
                             [](const std::pair<Table, std::uint16_t>& v, const Entry& e) {
                               return v.first != e.table ? v.first < e.table : v.second < e.address;
                             });
  // Nothing starts at or before this address, so there is no entry to step back to.
  if (it == m.begin()) return nullptr;
  --it;
  // Stepping back can land in the preceding table, or on an entry that ends too early. Input
  // register 522 reaches the float32 trip_time at 520, which covers 520 and 521, so the result is
  // null.
  if (it->table != t || address >= it->address + registers_of(it->encoding)) return nullptr;
  return &*it;
}

std::string map_table() {
  std::string out =
      "| table | address | registers | type | key | unit | writable | description |\n"
      "|---|---:|---:|---|---|---|---|---|\n";
  char line[512];
  // Rows come out in the sorted order of the map, so each table's entries stand together by rising
  // address.
  for (const Entry& e : register_map()) {
    std::snprintf(line, sizeof line, "| %s | %u | %d | %s | %s | %s | %s | %s |\n", table_name(e.table),
                  unsigned(e.address), registers_of(e.encoding), encoding_name(e.encoding), e.key.c_str(),
                  e.unit.c_str(), e.writable ? "yes" : "no", e.description.c_str());
    out += line;
  }
  return out;
}

}  // namespace plantsim::modbus
