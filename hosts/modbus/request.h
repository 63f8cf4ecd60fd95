// One Modbus request against the live plant: the protocol data unit of a
// request (function code and data, without the MBAP header) in, the
// response's out. Answers functions 1, 2, 3, 4, 5, 6, 15 and 16; anything
// else gets an exception response. Codes, as docs/modbus.md lists them:
//   01 illegal function: an unknown function code; any write under --read-only
//   02 illegal data address: an address outside the map (a gap included), a
//      write that covers only part of a 32- or 64-bit value, an item this
//      session does not have (setpoints and loops without the controller,
//      advance without --lockstep)
//   03 illegal data value: a count of 0 or above 125 registers / 2000 bits
//      read (123 / 1968 written), a byte count that disagrees with the
//      count, a coil value other than 0xFF00 or 0x0000, a valve command
//      outside 0..100 % or not finite, a setpoint the controller refuses, a
//      loop mode other than 0 or 1, an advance above the most allowed
//   04 server device failure: an advance of the plant while a reading is
//      not finite (it cannot go on until reset), or a write the server
//      could not carry out for a reason of its own (reported on stderr)
// A refused request changes nothing: every value of a write is checked
// before the first one is applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plantsim::modbus {

class LivePlant;

enum ExceptionCode : std::uint8_t {
  kIllegalFunction = 1,
  kIllegalDataAddress = 2,
  kIllegalDataValue = 3,
  kServerDeviceFailure = 4,
};

// Answers the request PDU (n bytes) into reply, locking the plant's mutex
// while it reads or writes. Returns false, with reply empty, when the PDU is
// malformed (its length does not fit its function): the caller closes the
// connection. client names the writer in the session's log.
bool answer_request(LivePlant& live, const std::string& client, const std::uint8_t* pdu,
                    std::size_t n, std::vector<std::uint8_t>& reply);

}  // namespace plantsim::modbus
