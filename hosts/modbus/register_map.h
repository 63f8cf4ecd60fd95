// The plant's Modbus register map: where each measurement, valve, setpoint,
// loop, disturbance flag and limit sits in the four Modbus tables. Built
// once from the plant's names table and the controller's tables, so the
// server, `plantsim serve --map` and docs/modbus.md cannot disagree.
//
// Addresses are the protocol's 0-based addresses (the first register of a
// table is address 0). A 32-bit value takes two registers, a 64-bit value
// four; the word order (words.h) applies to both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plantsim::modbus {

// The four Modbus tables.
enum class Table : std::uint8_t {
  coil,            // read/write bits (functions 1, 5, 15)
  discrete_input,  // read-only bits (function 2)
  input_register,  // read-only 16-bit registers (function 4)
  holding_register,  // read/write 16-bit registers (functions 3, 6, 16)
};
const char* table_name(Table t);  // "coil", "discrete input", ...

// How the registers of one entry hold its value.
enum class Encoding : std::uint8_t {
  bit,       // one coil or discrete input, 0 or 1
  u16,       // one register, unsigned
  float32,   // IEEE-754 binary32, two registers
  float64,   // IEEE-754 binary64, four registers
  u64,       // unsigned 64-bit integer, four registers
  u32,       // unsigned 32-bit integer, two registers (a count modulo 2^32)
};
int registers_of(Encoding e);        // 1, 1, 2, 4, 4, 2
const char* encoding_name(Encoding e);  // "bit", "uint16", "float32", "float64", "uint64", "uint32"

// What an entry reads or writes in the live plant.
enum class Item : std::uint8_t {
  measurement,     // index: measurement 1..41
  valve_position,  // index: valve 1..12, position (state)
  valve_command,   // index: valve 1..12, command
  setpoint,        // index: setpoint 1..12 (closed loop)
  loop_manual,     // index: loop 1..12 (closed loop); 1 manual, 0 automatic
  flag,            // index: disturbance flag 1..20
  plant_time,      // h since the start
  step_count,      // steps since the start
  advance,         // lockstep: write N to take N steps; reads 0
  reset,           // write 1: back to the scenario's start; reads 0
  limit_crossed,   // index: limit 1..8 crossed at the trip
  tripped,         // 1 after a trip, until reset
  first_limit,     // number of the first limit crossed, 0 before a trip
  trip_time,       // h, time of the trip, 0 before a trip
  failed,          // 1 when a reading is not finite: the plant cannot be advanced until reset
  failed_reading,  // number of the measurement (1..41) that is not finite, 0 while all are
  last_advance_steps,  // steps the last advance took, 0 before the first since the start
};

// One value of the map.
struct Entry {
  Table table;          // which table
  std::uint16_t address;  // first register or bit (0-based)
  Encoding encoding;    // how many registers and how they read
  Item item;            // what it is
  int index;            // 1-based number of the item, 0 when it has none
  std::string key;      // the item's key from the names tables
  std::string unit;     // engineering unit, "" for none
  std::string description;  // one line
  bool writable;        // may be written (not under --read-only)
};

// The whole map in table and address order.
const std::vector<Entry>& register_map();

// The entry whose registers include (table, address), or null.
const Entry* find_entry(Table t, std::uint16_t address);

// The map as a Markdown table, as `plantsim serve --map` prints it and
// docs/modbus.md holds it. Columns: table, address, registers, type, key,
// unit, writable, description.
std::string map_table();

}  // namespace plantsim::modbus
