// The error thrown for a bad scenario or grid file: it says which file,
// which line and which key, and what is allowed there.
#pragma once

#include <stdexcept>
#include <string>

namespace plantsim {

class InputError : public std::invalid_argument {
 public:
  InputError(const std::string& file, long line, const std::string& key, const std::string& why)
      : std::invalid_argument(file + ":" + std::to_string(line) + ": " + key + ": " + why),
        file_(file), line_(line), key_(key) {}
  const std::string& file() const { return file_; }  // path as given
  long line() const { return line_; }                // 1-based; 0 when the file as a whole
  const std::string& key() const { return key_; }    // dotted key, e.g. "faults[2].onset_h"

 private:
  std::string file_;
  long line_;
  std::string key_;
};

}  // namespace plantsim
