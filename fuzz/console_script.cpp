// Console command scripts: run or refused with std::invalid_argument naming
// the line. Step counts are bounded here (the reader allows 2^30 steps, far
// more than a fuzz run can wait for).
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "script.h"

namespace {

// True when a "step" is followed by a number of more than three digits.
bool long_steps(const std::string& text) {
  for (size_t at = text.find("step"); at != std::string::npos; at = text.find("step", at + 1)) {
    size_t i = at + 4, digits = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (digits > 3) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (size > 4096 || long_steps(text)) return 0;
  console::Session s;
  try {
    (void)console::run_script(s, text);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
