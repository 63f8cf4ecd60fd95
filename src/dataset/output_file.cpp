#include "output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace plantsim {

namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True while the name path still names the file open at fd (not a link, not
// another file put there since, not gone).
bool still_named(int fd, const std::string& path) {
  struct stat opened {}, named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && same_file(opened, named);
}

std::string taken_text(const std::string& name) {
  return "cannot write " + name + ": the file was replaced or removed while it was written";
}

}  // namespace

OutputFile::OutputFile(const std::string& path, const std::string& shown_as)
    : path_(path), shown_as_(shown_as.empty() ? path : shown_as), claimed_(path != "-" && shown_as != path) {
  if (path == "-") {
    // A duplicate, so that closing the file leaves the process's stdout open.
    const int fd = ::dup(STDOUT_FILENO);
    f_ = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!f_ && fd >= 0) ::close(fd);
    if (!f_) fail("cannot write to");
  } else {
    f_ = open_stream_for_writing(path, shown_as);
  }
  std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
}

OutputFile::~OutputFile() {
  if (f_) std::fclose(f_);
}

void OutputFile::fail(const char* what) const {
  const std::string name = shown_as_ == "-" ? std::string("standard output") : shown_as_;
  throw std::runtime_error(std::string(what) + " " + name + ": " + std::strerror(errno));
}

void OutputFile::write(const void* data, size_t bytes) {
  if (std::fwrite(data, 1, bytes, f_) != bytes) fail("cannot write");
}

void OutputFile::close() {
  std::FILE* f = f_;
  f_ = nullptr;
  const bool flushed = std::fflush(f) == 0;
  const int saved = errno;
  // A claimed name that names another file now, or none: what was written
  // went into a file nobody will find, and the name may be another writer's.
  const bool kept = !claimed_ || still_named(::fileno(f), path_);
  if (std::fclose(f) != 0 || !flushed) {
    if (!flushed) errno = saved;
    fail("cannot write");
  }
  if (!kept)
    throw std::runtime_error(taken_text(shown_as_));
}

namespace {

[[noreturn]] void fail_on(const std::string& what, const std::string& name, int error) {
  throw std::runtime_error(what + " " + name + ": " + std::strerror(error));
}

}  // namespace

int open_for_writing(const std::string& path, const std::string& shown_as) {
  const std::string shown = shown_as.empty() ? path : shown_as;
  if (shown_as == path) {
    // What output_target leaves to be written straight: a FIFO, a device, a descriptor.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) fail_on("cannot create", shown, errno);
    return fd;
  }
  // The name may be renamed away (its writer finished) between the open and
  // the lock: then the claim is made again on what the name holds now.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ELOOP)
      throw std::invalid_argument(shown + ": " + path +
                                  " is a symbolic link; a temporary file is written only as a file of its own");
    if (fd < 0) fail_on("cannot create", shown, errno);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      throw std::invalid_argument(shown + ": " + path + " is not a regular file; remove it, then write again");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK)
        throw OutputBusy(shown + " is being written by another writer (it holds " + path +
                         "); wait for it to finish, or write to another name");
      fail_on("cannot lock", path, e);
    }
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && same_file(opened, named)) {
      // An empty file (just made) is not truncated: on ext4 a truncation to
      // zero makes the close wait for the file's data to be written out.
      if (opened.st_size != 0 && ::ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        fail_on("cannot write", shown, e);
      }
      return fd;
    }
    ::close(fd);
  }
  throw std::runtime_error("cannot create " + shown + ": " + path + " keeps being replaced by another writer");
}

std::FILE* open_stream_for_writing(const std::string& path, const std::string& shown_as) {
  const int fd = open_for_writing(path, shown_as);
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    const int e = errno;
    ::close(fd);
    fail_on("cannot write", shown_as.empty() ? path : shown_as, e);
  }
  return f;
}

ClaimedName::~ClaimedName() { ::close(fd_); }

void ClaimedName::check_kept() const {
  if (!still_named(fd_, path_)) throw std::runtime_error(taken_text(path_));
}

void write_claimed_file(const std::string& path, const std::string& bytes, const std::string& shown_as) {
  OutputFile f(path, shown_as);
  try {
    f.write(bytes);
    f.close();
  } catch (...) {
    std::remove(path.c_str());
    throw;
  }
}

void write_whole_file(const std::string& path, const std::string& text, const std::string& shown_as) {
  const std::string tmp = path + ".tmp";
  write_claimed_file(tmp, text, shown_as.empty() ? path : shown_as);
  try {
    rename_file(tmp, path);
  } catch (...) {
    std::remove(tmp.c_str());
    throw;
  }
}

namespace {

// "out/run.csv" gives "out", "run.csv" gives "." and "/run.csv" gives "/".
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool starts_with(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

// The file a chain of symbolic links ends at, or "" when the chain passes
// through /proc (a process's own descriptors, /dev/stdout among them):
// those name open files, not places to put a new one.
std::string link_target(const std::string& named) {
  std::string p = named;
  for (int hop = 0; hop < 40; ++hop) {
    if (starts_with(p, "/proc/")) return "";
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    // The spare byte exposes truncation: a 5-character link gets 6 bytes, so a result of 6 means
    // it grew since lstat.
    std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
    if (n < 0 || size_t(n) >= buf.size()) return p;  // changed under us: let open() say what is wrong
    const std::string to(buf.data(), size_t(n));
    // A relative link counts from its own folder: /data/a pointing to out/b becomes /data/out/b.
    p = to[0] == '/' ? to : folder_of(p) + "/" + to;
  }
  throw std::invalid_argument(named + ": too many levels of symbolic links");
}

bool same_file_as_stdout(const std::string& path) {
  struct stat a {}, b {};
  return ::stat(path.c_str(), &a) == 0 && ::fstat(STDOUT_FILENO, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

OutputTarget output_target(const std::string& named) {
  OutputTarget t;
  t.named = named;
  if (named == "-") {
    t.path = t.write_to = "-";
    t.is_stdout = true;
    return t;
  }
  if (named.empty()) throw std::invalid_argument("an output file name is empty");
  const std::string target = link_target(named);
  struct stat st {};
  // stat follows links, so a dangling link counts as absent and its target is created.
  const bool exists = ::stat(named.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode))
    throw std::invalid_argument(named + ": is a folder; give the name of a file to write");
  t.is_stdout = exists && same_file_as_stdout(named);
  t.replaced = !target.empty() && (!exists || S_ISREG(st.st_mode));
  if (!t.replaced) {
    t.path = t.write_to = named;  // a FIFO, a device, a descriptor: written straight into
    return t;
  }
  const std::string folder = folder_of(target);
  struct stat fs {};
  if (::stat(folder.c_str(), &fs) != 0 || !S_ISDIR(fs.st_mode))
    throw std::invalid_argument(named + ": the folder " + folder + " does not exist");
  t.path = target;
  // Staying in the target's folder keeps the rename within one directory, where it replaces the
  // old file in a single step.
  t.write_to = target + ".tmp";
  return t;
}

void complete_output(const OutputTarget& t) {
  if (t.replaced) rename_file(t.write_to, t.path);
}

void abandon_output(const OutputTarget& t) {
  if (t.replaced) std::remove(t.write_to.c_str());
}

void rename_file(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    throw std::runtime_error("cannot rename " + from + " to " + to + ": " + std::strerror(errno));
}

void write_file_atomically(const std::string& path, const std::string& text) {
  const OutputTarget t = output_target(path);
  if (t.replaced) return write_whole_file(t.path, text, t.named);
  OutputFile f(t.write_to, t.named);
  f.write(text);
  f.close();
}

}  // namespace plantsim
