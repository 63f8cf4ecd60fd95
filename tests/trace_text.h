// Text of the trace programs: each double as the sixteen hex digits of its
// bit pattern, formed here digit by digit rather than by the C library's %a,
// so that the text is the same on every platform that makes it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "plantsim/one_based.h"

namespace trace_text {

inline void put_bits(std::FILE* out, double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  char text[18];
  text[0] = ' ';
  for (int d = 0; d < 16; ++d) text[1 + d] = "0123456789abcdef"[(u >> (60 - 4 * d)) & 0xF];
  text[17] = '\0';
  std::fputs(text, out);
}

// One line: the name, then every element.
template <int N>
void dump(std::FILE* out, const char* name, const plantsim::OneBased<double, N>& v) {
  std::fputs(name, out);
  for (int i = 1; i <= N; ++i) put_bits(out, v[i]);
  std::fputs("\n", out);
}

}  // namespace trace_text
