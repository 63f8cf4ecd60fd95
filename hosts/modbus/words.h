// 32- and 64-bit values in 16-bit registers. Each register is sent high
// byte first, as the protocol says. The order of the registers:
//   abcd (default): most significant word first. A binary32 (or uint32) with bytes
//     B0 B1 B2 B3 (B0 the sign and exponent) is registers [B0B1, B2B3]; a
//     binary64 or uint64 with words W0 W1 W2 W3 (W0 most significant) is
//     registers [W0, W1, W2, W3].
//   cdab: the words of each pair swapped. A binary32 is [B2B3, B0B1]; a
//     64-bit value is [W1, W0, W3, W2] (not the full reversal W3 W2 W1 W0).
#pragma once

#include <cstdint>
#include <cstring>

namespace plantsim::modbus {

enum class WordOrder : std::uint8_t { abcd, cdab };

// The n (2 or 4) registers of the most-significant-first words w.
inline void order_words(WordOrder o, const std::uint16_t* w, std::uint16_t* regs, int n) {
  for (int i = 0; i < n; ++i) regs[i] = w[o == WordOrder::cdab ? (i ^ 1) : i];
}

inline void put_u64(WordOrder o, std::uint64_t v, std::uint16_t* regs) {
  const std::uint16_t w[4] = {std::uint16_t(v >> 48), std::uint16_t(v >> 32), std::uint16_t(v >> 16),
                              std::uint16_t(v)};
  order_words(o, w, regs, 4);
}
inline void put_u32(WordOrder o, std::uint32_t v, std::uint16_t* regs) {
  const std::uint16_t w[2] = {std::uint16_t(v >> 16), std::uint16_t(v)};
  order_words(o, w, regs, 2);
}
inline void put_f64(WordOrder o, double x, std::uint16_t* regs) {
  std::uint64_t v;
  std::memcpy(&v, &x, 8);
  put_u64(o, v, regs);
}
inline void put_f32(WordOrder o, float x, std::uint16_t* regs) {
  std::uint32_t v;
  std::memcpy(&v, &x, 4);
  put_u32(o, v, regs);
}

// The swap is its own inverse, so reading uses order_words too.
inline double get_f64(WordOrder o, const std::uint16_t* regs) {
  std::uint16_t w[4];
  order_words(o, regs, w, 4);
  const std::uint64_t v = std::uint64_t(w[0]) << 48 | std::uint64_t(w[1]) << 32 |
                          std::uint64_t(w[2]) << 16 | w[3];
  double x;
  std::memcpy(&x, &v, 8);
  return x;
}
inline float get_f32(WordOrder o, const std::uint16_t* regs) {
  std::uint16_t w[2];
  order_words(o, regs, w, 2);
  const std::uint32_t v = std::uint32_t(w[0]) << 16 | w[1];
  float x;
  std::memcpy(&x, &v, 4);
  return x;
}

}  // namespace plantsim::modbus
