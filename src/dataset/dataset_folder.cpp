#include "dataset_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "folder_lock.h"
#include "plantsim/number_text.h"
#include "writers.h"

namespace plantsim::dataset_folder {

namespace {

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A run file's name: run_, five or nine digits, a format's extension.
bool is_run_file(const std::string& name) {
  for (Format f : {Format::csv, Format::hdf5, Format::mat}) {
    const std::string ext = format_extension(f);
    if (!ends_with(name, ext) || name.rfind("run_", 0) != 0) continue;
    const std::string digits = name.substr(4, name.size() - 4 - ext.size());
    if ((digits.size() == 5 || digits.size() == 9) &&
        digits.find_first_not_of("0123456789") == std::string::npos)
      return true;
  }
  return false;
}

// A run file's temporary name, run_00001.h5.WRITER.tmp: the run file's
// name, then its writer (writer_tag), so that two executions of one run
// never share a name.
bool is_run_temporary(const std::string& name) {
  for (Format f : {Format::csv, Format::hdf5, Format::mat}) {
    const std::string ext = std::string(format_extension(f)) + ".";
    const size_t at = name.find(ext);
    if (at != std::string::npos && is_run_file(name.substr(0, at + ext.size() - 1))) return true;
  }
  return false;
}

// Files this program makes in a dataset folder, and the only ones --force
// removes (the lock is kept: this runner holds it).
bool is_dataset_file(std::string name) {
  // The last .tmp: a run's spool, run_00001.mat.WRITER.tmp.spool.
  for (const char* tail : {".tmp", ".spool", ".tmp"})
    if (ends_with(name, tail)) name.resize(name.size() - std::strlen(tail));
  return name == kIdentityFile || name == kManifestFile || name == kColumnsFile ||
         name == kRecordDir || is_run_file(name) || is_run_temporary(name);
}

// True when no writer holds the file any more: its claim (a flock) is free.
// A file still claimed belongs to a writer at work and is left alone.
bool writer_gone(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;  // a link or a name gone already: nobody writes through it
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

constexpr const char* kForceRemoves =
    "--force removes only the files a dataset writes (dataset.txt, manifest.csv, columns.json, "
    ".runs and run_NNNNN files) and keeps the rest";

bool holds_nothing(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != kLockFile) return false;
  return true;
}

// A name as one CSV field: quoted when it holds a comma or a quote.
std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// The fields of a manifest line that the grid fixes before the run: its id,
// fault, onset, seed, setpoint and (with plant options) intensity and noise seed.
std::string run_fields(const GridRun& run) {
  const RunMeta& m = run.meta;
  std::string s = std::to_string(m.run_id) + "," + std::to_string(m.fault) + ",";
  if (m.fault) s += number_text(m.onset_h);
  s += "," + std::to_string(m.seed) + ",";
  if (m.has_setpoint) s += number_text(m.setpoint_value);
  if (m.has_options) {
    // The size of the run's fault, and the noise seed when the noise has a generator of its own.
    s += ",";
    if (m.fault) s += number_text(m.options.intensity[m.fault]);
    s += ",";
    if (m.options.streams == RandomStreams::split) s += std::to_string(m.options.noise_seed);
  }
  if (!m.controller.empty()) s += "," + csv_field(m.controller);
  return s;
}

// The line of a record that names the build that made the run.
std::string build_line() { return "build " + text_sha256(build_probe()).substr(0, 16); }

// Refuses a name of the folder that is there but is not a regular file of
// its own (a link, a folder, a device): the runner neither reads through it
// nor writes it.
bool regular_file_there(const fs::path& p) {
  const fs::file_status st = fs::symlink_status(p);
  if (!fs::exists(st)) return false;
  if (!fs::is_regular_file(st))
    throw std::invalid_argument("--out: " + p.string() + " is not a regular file (" +
                                (fs::is_symlink(st) ? "a symbolic link" : "not a file") +
                                "); the dataset folder holds only files of its own: remove it, then rerun");
  return true;
}

}  // namespace

std::string manifest_header(const RunMeta& m) {
  return std::string("run_id,fault,onset_h,seed,setpoint_value") + (m.has_options ? ",intensity,noise_seed" : "") +
         (m.controller.empty() ? "" : ",controller") + ",tripped,trip_time_h,limit,rows,file,sha256\n";
}

std::string writer_tag() {
  char host[256] = "host";
  if (::gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "host");
  host[sizeof host - 1] = 0;
  for (char* c = host; *c; ++c)
    if (*c == '/' || *c == ' ') *c = '_';
  return std::string(host) + "." + std::to_string(long(::getpid())) + "." +
         std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()) % 1000000007u);
}

void remove_leftovers(const fs::path& dir) {
  for (const fs::path& d : {dir, dir / kRecordDir}) {
    if (!fs::is_directory(d)) continue;
    for (const auto& e : fs::directory_iterator(d)) {
      const std::string n = e.path().filename().string();
      if ((ends_with(n, ".tmp") || ends_with(n, ".spool")) && (d != dir || is_dataset_file(n)) &&
          (fs::is_symlink(e.symlink_status()) || writer_gone(e.path())))
        fs::remove(e.path());
    }
  }
}

bool prepare_folder(const fs::path& dir, const std::string& identity, bool force) {
  const fs::path id = dir / kIdentityFile;
  if (fs::exists(id) && read_text(id) == identity) return true;
  if (!holds_nothing(dir) && !force) {
    if (fs::exists(id))
      throw NeedsForce("--out " + dir.string() +
                       " holds a different dataset (another grid or format); add --force to replace it (" +
                       kForceRemoves + ")");
    throw NeedsForce("--out " + dir.string() + " is not empty and holds no dataset; add --force to write into it (" +
                     kForceRemoves + ")");
  }
  for (const auto& e : fs::directory_iterator(dir))
    if (is_dataset_file(e.path().filename().string())) fs::remove_all(e.path());
  return false;
}

std::string manifest_line(const GridRun& run, const RunResult& r, const std::string& sha) {
  std::string s = run_fields(run) + "," + (r.tripped ? "true" : "false") + ",";
  if (r.tripped) s += number_text(r.trip_time_h);
  s += "," + limit_key(r) + "," + std::to_string(r.rows) + "," + run.file + "," + sha;
  return s;
}

std::string record_text(const std::string& line) {
  const std::string body = line + "\n" + build_line() + "\n";
  return body + text_sha256(body) + "\n";
}

std::string kept_line(const fs::path& dir, const GridRun& run) {
  const fs::path rec = dir / kRecordDir / (run.file + ".rec");
  const fs::path file = dir / run.file;
  if (!regular_file_there(rec) || !regular_file_there(file)) return "";
  const std::string text = read_text(rec);
  const size_t end = text.find('\n');
  if (end == std::string::npos) return "";
  const std::string line = text.substr(0, end);
  if (text != record_text(line)) return "";
  const std::string own = run_fields(run) + ",";
  const std::string tail = "," + run.file + ",";
  const size_t comma = line.rfind(',');
  if (line.rfind(own, 0) != 0 || comma == std::string::npos || comma < tail.size() ||
      line.compare(comma + 1 - tail.size(), tail.size(), tail) != 0)
    return "";  // another run's record
  if (line.substr(comma + 1) != file_sha256(file.string())) return "";
  return line;
}


}  // namespace plantsim::dataset_folder
