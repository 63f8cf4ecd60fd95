// One runner at a time in a dataset folder: an advisory lock (flock) on the
// file .lock inside it, which holds the holder's process id while it is
// held and is empty otherwise.
#pragma once

#include <stdexcept>
#include <string>

namespace plantsim {

constexpr const char* kLockFile = ".lock";

// Thrown at once when another runner holds the folder; says which process.
class FolderBusy : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class FolderLock {
 public:
  explicit FolderLock(const std::string& dir);  // the folder must exist
  ~FolderLock();                                // empties the file, then unlocks
  // Writes epoch after the holder's id ("process PID epoch E"): the lease
  // of a call whose runs are made elsewhere (DatasetLease).
  void hold_epoch(const std::string& epoch);
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace plantsim
