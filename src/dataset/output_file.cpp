/*
 * Output goes through a buffered stdio stream, and failures become exceptions carrying the
 * system's reason. output_target turns a requested name into a plan: regular or new files are
 * written to a ".tmp" neighbour, while stdout, FIFOs and devices are written into directly.
 * OutputFile writes to the plan's write_to, then complete_output renames the result into place or
 * abandon_output deletes it. The stream must be closed before the rename, because a write error
 * may surface only when the buffer is flushed.
 */
#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace plantsim {

OutputFile::OutputFile(const std::string& path, const std::string& shown_as)
    : path_(path), shown_as_(shown_as.empty() ? path : shown_as) {
  if (path == "-") {
    // A duplicate, so that closing the file leaves the process's stdout open.
    const int fd = ::dup(STDOUT_FILENO);
    f_ = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!f_ && fd >= 0) ::close(fd);
    if (!f_) fail("cannot write to");
  } else {
    f_ = std::fopen(path.c_str(), "wb");
    if (!f_) fail("cannot create");
  }
  // setvbuf must precede any other operation on the stream; the buffer is 1 MiB.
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

// f_ is cleared first, so the destructor cannot close the stream again when fail throws. The
// flush's errno is kept because fclose may overwrite it.
void OutputFile::close() {
  std::FILE* f = f_;
  f_ = nullptr;
  const bool flushed = std::fflush(f) == 0;
  const int saved = errno;
  if (std::fclose(f) != 0 || !flushed) {
    if (!flushed) errno = saved;
    fail("cannot write");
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

// Unwinding closes f before the handler removes the temporary file; a failed rename is cleaned up
// the same way.
void write_file_atomically(const std::string& path, const std::string& text) {
  const OutputTarget t = output_target(path);
  try {
    OutputFile f(t.write_to, t.named);
    f.write(text);
    f.close();
    complete_output(t);
  } catch (...) {
    abandon_output(t);
    throw;
  }
}

}  // namespace plantsim
