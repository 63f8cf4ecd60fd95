#include "folder_lock.h"
#include "plantsim/dataset.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plantsim {

namespace {

std::string holder_of(int fd) {
  char buf[128];
  const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  std::string text(buf, n > 0 ? size_t(n) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "a process that has not yet written its id" : text;
}

}  // namespace

FolderLock::FolderLock(const std::string& dir) {
  const std::string path = dir + "/" + kLockFile;
  // Never through a link: the runner writes its id into the lock, which
  // must be a file of the folder, not one elsewhere.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  struct stat st {};
  if (fd_ < 0 && errno == ELOOP)
    throw std::invalid_argument("--out " + dir + ": " + kLockFile +
                                " is a symbolic link; the folder's lock must be a file of its own: remove it, then rerun");
  if (fd_ < 0) throw std::runtime_error("cannot lock " + path + ": " + std::strerror(errno));
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    throw std::invalid_argument("--out " + dir + ": " + kLockFile +
                                " is not a regular file; the folder's lock must be a file of its own: remove it, then rerun");
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    const std::string who = e == EWOULDBLOCK ? holder_of(fd_) : "";
    ::close(fd_);
    if (e == EWOULDBLOCK)
      throw FolderBusy("--out " + dir + " is in use by another dataset runner (" + who +
                       "); wait for it to finish, then rerun to resume");
    throw std::runtime_error("cannot lock " + path + ": " + std::strerror(e));
  }
  const std::string me = "process " + std::to_string(long(::getpid())) + "\n";
  // The id is only a courtesy to a refused runner: failing to write it is no error.
  const bool written = ::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, me.data(), me.size(), 0) == ssize_t(me.size());
  (void)written;
}

void FolderLock::hold_epoch(const std::string& epoch) {
  const std::string text = "process " + std::to_string(long(::getpid())) + " epoch " + epoch + "\n";
  if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, text.data(), text.size(), 0) != ssize_t(text.size()) ||
      ::fsync(fd_) != 0)
    throw std::runtime_error("cannot write the lease's epoch into " + std::string(kLockFile) + ": " +
                             std::strerror(errno));
}

std::string lease_epoch_of(const std::string& dir) {
  const int fd = ::open((dir + "/" + kLockFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return "";
  const std::string text = holder_of(fd);
  ::close(fd);
  const size_t at = text.find(" epoch ");
  return at == std::string::npos ? "" : text.substr(at + 7);
}

FolderLock::~FolderLock() {
  // Emptied first: a folder left by a finished runner is the same bytes
  // whichever process made it.
  const bool emptied = ::ftruncate(fd_, 0) == 0;
  (void)emptied;
  ::close(fd_);  // releases the lock
}

}  // namespace plantsim
