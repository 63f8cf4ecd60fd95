// A file written through a large buffer, every error turned into an
// exception that names the file and the reason (a full disk included).
#pragma once

#include <cstdio>
#include <string>

#include "plantsim/files.h"

namespace plantsim {

class OutputFile {
 public:
  // Opens path as open_for_writing does (files.h; "-": standard output).
  // Messages name shown_as when given (the user's name for a temporary
  // file), else path.
  explicit OutputFile(const std::string& path, const std::string& shown_as = "");
  ~OutputFile();                                 // closes quietly if close() was not called
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(const void* data, size_t bytes);
  void write(const std::string& s) { write(s.data(), s.size()); }
  void close();  // flushes; throws if anything failed, or if the name no longer names the file
  const std::string& path() const { return path_; }

 private:
  [[noreturn]] void fail(const char* what) const;
  std::string path_;
  std::string shown_as_;
  bool claimed_;  // a name claimed by open_for_writing, checked at close; not a stream written straight
  std::FILE* f_ = nullptr;
};

// A name claimed with open_for_writing and held while this lives, for a
// library that then opens the file by that name (HDF5, matio).
class ClaimedName {
 public:
  // shown_as as for open_for_writing (a temporary name: never equal to path).
  ClaimedName(const std::string& path, const std::string& shown_as) : path_(path), fd_(open_for_writing(path, shown_as)) {}
  ~ClaimedName();
  ClaimedName(const ClaimedName&) = delete;
  ClaimedName& operator=(const ClaimedName&) = delete;
  // Throws std::runtime_error when the name no longer names the claimed
  // file: what the library wrote went somewhere else.
  void check_kept() const;

 private:
  std::string path_;
  int fd_;
};

// Writes bytes to path, claimed as open_for_writing claims it (shown_as
// likewise). A failure once the name is claimed removes path; a name
// another writer holds is left to it (OutputBusy).
void write_claimed_file(const std::string& path, const std::string& bytes, const std::string& shown_as = "");

// Writes text to path.tmp (claimed: open_for_writing), then renames it to
// path, which replaces a link at path, never its target. A failure leaves
// path as it was. Messages name shown_as when given.
void write_whole_file(const std::string& path, const std::string& text, const std::string& shown_as = "");

}  // namespace plantsim
