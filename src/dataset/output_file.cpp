#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace plantsim {

OutputFile::OutputFile(const std::string& path) : path_(path) {
  f_ = std::fopen(path.c_str(), "wb");
  if (!f_) fail("cannot create");
  std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
}

OutputFile::~OutputFile() {
  if (f_) std::fclose(f_);
}

void OutputFile::fail(const char* what) const {
  throw std::runtime_error(std::string(what) + " " + path_ + ": " + std::strerror(errno));
}

void OutputFile::write(const void* data, size_t bytes) {
  if (std::fwrite(data, 1, bytes, f_) != bytes) fail("cannot write");
}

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

void rename_file(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    throw std::runtime_error("cannot rename " + from + " to " + to + ": " + std::strerror(errno));
}

void write_file_atomically(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  try {
    OutputFile f(tmp);
    f.write(text);
    f.close();
  } catch (...) {
    std::remove(tmp.c_str());
    throw;
  }
  rename_file(tmp, path);
}

}  // namespace plantsim
