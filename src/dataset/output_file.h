// A file written through a large buffer, every error turned into an
// exception that names the file and the reason (a full disk included).
#pragma once

#include <cstdio>
#include <string>

#include "plantsim/files.h"

namespace plantsim {

class OutputFile {
 public:
  // Creates or truncates path ("-": standard output). Messages name
  // shown_as when given (the user's name for a temporary file), else path.
  explicit OutputFile(const std::string& path, const std::string& shown_as = "");
  ~OutputFile();                                 // closes quietly if close() was not called
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(const void* data, size_t bytes);
  void write(const std::string& s) { write(s.data(), s.size()); }
  void close();  // flushes; throws if anything failed
  const std::string& path() const { return path_; }

 private:
  [[noreturn]] void fail(const char* what) const;
  std::string path_;
  std::string shown_as_;
  std::FILE* f_ = nullptr;
};

}  // namespace plantsim
