// The dataset runner: folder checks, per-run records, resume, progress and
// the manifest; the runs are made on the worker pool (worker_pool.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "plantsim/number_text.h"
#include "folder_lock.h"
#include "image_helpers.h"
#include "output_file.h"
#include "plantsim/dataset.h"
#include "worker_pool.h"
#include "writers.h"

namespace plantsim {

namespace fs = std::filesystem;

namespace {

constexpr const char* kIdentityFile = "dataset.txt";
constexpr const char* kManifestFile = "manifest.csv";
constexpr const char* kColumnsFile = "columns.json";
constexpr const char* kRecordDir = ".runs";
// The manifest's columns: with plant options in the grid, two more after
// setpoint_value; with a controller axis, the variant's name after those.
std::string manifest_header(const RunMeta& m) {
  return std::string("run_id,fault,onset_h,seed,setpoint_value") + (m.has_options ? ",intensity,noise_seed" : "") +
         (m.controller.empty() ? "" : ",controller") + ",tripped,trip_time_h,limit,rows,file,sha256\n";
}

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

// The writer of a run's temporary file, in its name: host, process and
// thread. Executions of one run elsewhere (a cluster task run twice) never
// write into each other's file.
std::string writer_tag() {
  char host[256] = "host";
  if (::gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "host");
  host[sizeof host - 1] = 0;
  for (char* c = host; *c; ++c)
    if (*c == '/' || *c == ' ') *c = '_';
  return std::string(host) + "." + std::to_string(long(::getpid())) + "." +
         std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()) % 1000000007u);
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

// Makes the folder ready; true when it already holds this dataset (resume).
// The folder exists and this runner holds its lock.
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

std::string manifest_line(const GridRun& run, const RunResult& r, const std::string& sha) {
  std::string s = run_fields(run) + "," + (r.tripped ? "true" : "false") + ",";
  if (r.tripped) s += number_text(r.trip_time_h);
  s += "," + limit_key(r) + "," + std::to_string(r.rows) + "," + run.file + "," + sha;
  return s;
}

// The line of a record that names the build that made the run.
std::string build_line() { return "build " + text_sha256(build_probe()).substr(0, 16); }

// A run's record: its manifest line, the build that made the run, then the
// SHA-256 of both lines, so an edited record is found as surely as an
// edited run file, and a run of another build as surely as an edited one.
std::string record_text(const std::string& line) {
  const std::string body = line + "\n" + build_line() + "\n";
  return body + text_sha256(body) + "\n";
}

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

// The manifest line of a finished run whose record and file still have
// their checksums and whose line is this run's (its id, grid values and
// file name); "" otherwise.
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

// A run's progress: its steps counted into steps_done (seen: those counted
// so far), and a stop once cancel turns true.
Progress counted(long& seen, std::atomic<long>& steps_done, const std::atomic<bool>* cancel) {
  return [&seen, &steps_done, cancel](long done, long) {
    steps_done += done - seen;
    seen = done;
    if (cancel && *cancel) throw Cancelled("interrupted");
  };
}

// A run's temporary file: its name, then its writer.
fs::path temporary_of(const fs::path& dir, const GridRun& run) {
  return dir / (run.file + "." + writer_tag() + ".tmp");
}

// The metadata a run file ends with: the grid's, the run's result and its scenario.
RunMeta finished_meta(const GridRun& run, const RunResult& r) {
  RunMeta m = run.meta;
  m.result = r;
  m.scenario = run.scenario;
  return m;
}

// A run file written as the run goes, in two halves: the writer at tmp,
// made before the clean-up is armed (a writer refused because another one
// holds the name must not remove that one's file); then the file finished
// with the run's metadata (r), or (r null) closed and removed.
std::unique_ptr<RunWriter> open_run_file(Format format, const GridRun& run, const fs::path& tmp) {
  return make_writer(format, tmp.string(), planned_rows(run.scenario));
}
void close_run_file(std::unique_ptr<RunWriter>& w, const GridRun& run, const RunResult* r, const fs::path& tmp) {
  try {
    if (r) w->finish(finished_meta(run, *r));
    w.reset();
    if (!r) fs::remove(tmp);
  } catch (...) {
    w.reset();
    fs::remove(tmp);
    throw;
  }
}


// Gives the finished file at tmp its name and writes its record; returns its
// manifest line. before_commit, when given, is called first (a lease's
// check). When another execution of the run finished first, its file and
// record stay and this one's is discarded.
std::string commit_run(const fs::path& dir, const GridRun& run, const fs::path& tmp, const RunResult& r,
                       const std::function<void()>& before_commit) {
  try {
    if (before_commit) before_commit();
    const std::string first = kept_line(dir, run);
    if (!first.empty()) {  // another execution finished first: its bytes are these
      fs::remove(tmp);
      return first;
    }
  } catch (...) {
    fs::remove(tmp);
    throw;
  }
  const fs::path final_path = dir / run.file;
  rename_file(tmp.string(), final_path.string());
  const std::string line = manifest_line(run, r, file_sha256(final_path.string()));
  try {
    write_whole_file((dir / kRecordDir / (run.file + ".rec")).string(), record_text(line));
  } catch (const OutputBusy&) {
    // Another execution of this run writes the same record at this moment.
  }
  return line;
}

// A HeldRun's sink: the rows kept in memory.
class Holder : public SampleSink {
 public:
  explicit Holder(HeldRun& h) : h_(h) {}
  void begin(const Layout& layout) override { h_.layout = layout; }
  void row(const double* v) override { h_.rows.insert(h_.rows.end(), v, v + h_.layout.width()); }
  void end() override {}

 private:
  HeldRun& h_;
};

// Room for the rows a run plans.
void reserve_rows(HeldRun& h, const GridRun& run) {
  h.rows.reserve(size_t(planned_rows(run.scenario)) * size_t(make_layout(run.scenario.record, run.scenario.closed_loop).width()));
}

// A held run's file as bytes: its file image (writers.h), the bytes its
// writer would have written into a file. tmp names the image.
std::string held_image(Format format, const GridRun& run, const HeldRun& h, const fs::path& tmp) {
  const std::unique_ptr<ImageWriter> w = make_image_writer(format, tmp.string(), planned_rows(run.scenario));
  w->begin(h.layout);
  const size_t width = size_t(h.layout.width());
  for (size_t at = 0; at + width <= h.rows.size(); at += width) w->row(h.rows.data() + at);
  w->end();
  w->finish(finished_meta(run, h.result));
  return w->take_image();
}

// Writes a held run's temporary file tmp from its image, made here.
void write_image_file(Format format, const GridRun& run, const HeldRun& h, const fs::path& tmp) {
  write_claimed_file(tmp.string(), held_image(format, run, h, tmp));
}

// Writes a held run's file and record; returns its manifest line. Its
// temporary file is written by write_tmp when given (a helper process:
// image_helpers.h), else here, where only the image's HDF5 calls wait on
// other threads'; the checksum, rename and record are made on the caller's
// thread alongside the others.
std::string write_held(const fs::path& dir, Format format, const GridRun& run, const HeldRun& h,
                       const std::function<void()>& before_commit = {},
                       const std::function<void(const fs::path& tmp)>& write_tmp = {}) {
  const fs::path tmp = temporary_of(dir, run);
  if (write_tmp) write_tmp(tmp);
  else write_image_file(format, run, h, tmp);
  return commit_run(dir, run, tmp, h.result, before_commit);
}

// The most values a held run keeps in memory (8 bytes each): a longer run
// is written as it is simulated.
constexpr std::uint64_t kMaxHeldValues = 1u << 22;

// How many runs a worker thread makes at once: their plants are stepped
// together (run_scenarios_together), which makes about 1.6 times the runs a
// thread makes alone (bench/README.md); 32 gain a little over 16. Held runs
// are fewer when their rows would not fit in kMaxHeldValues together. Runs
// written as they go keep their files open (a MAT file two, with its
// spool): the threads together keep at most half the process's limit of
// open files. 1 makes one run after the other.
constexpr size_t kBatchLanes = 32;

size_t batch_lanes(const Grid& g, bool held, unsigned threads) {
  std::uint64_t most = 0;
  if (held) {
    const std::uint64_t values =
        std::uint64_t(planned_rows(g.base)) * std::uint64_t(make_layout(g.base.record, g.base.closed_loop).width());
    most = kMaxHeldValues / std::max<std::uint64_t>(values, 1);
  } else {
    struct rlimit open_files {};
    const std::uint64_t limit = ::getrlimit(RLIMIT_NOFILE, &open_files) == 0 && open_files.rlim_cur != RLIM_INFINITY
                                    ? std::uint64_t(open_files.rlim_cur)
                                    : 1024;
    most = limit / 2 / (3 * std::uint64_t(std::max(1u, threads)));
  }
  return size_t(std::clamp<std::uint64_t>(most, 1, kBatchLanes));
}

// Where a worker's batch takes its runs and where it says how each ended.
struct RunFeed {
  std::function<const GridRun*(size_t& item)> take;                    // the next run and its item; null: none
  std::function<void(size_t item, const std::string& line)> made;      // finished: its manifest line
  std::function<void(size_t item, std::exception_ptr error)> failed;   // not made; its temporary file removed
};

// How a worker makes its runs.
struct RunsHow {
  Format format = Format::csv;
  bool held = false;               // simulated into memory, then written (write_held)
  // Held: writes a run's temporary file from its rows (a helper process:
  // image_helpers.h); empty: written on this thread (write_held).
  std::function<void(size_t item, const HeldRun& held, const fs::path& tmp)> write_image;
  std::function<void()> check;     // a lease's check: before a run begins, before it is written and named
  std::atomic<long>* steps_done = nullptr;   // steps simulated, counted as they go
  const std::atomic<bool>* cancel = nullptr;  // when it turns true: the runs under way stop (Cancelled)
};

// A run of a batch while it is simulated: its file written as it goes, or
// its rows held.
struct RunInLane {
  size_t item = 0;
  const GridRun* run = nullptr;
  fs::path tmp;                       // the file written as it goes (not held)
  std::unique_ptr<RunWriter> writer;  // not held
  HeldRun held;                       // held
  std::unique_ptr<Holder> holder;     // held
  long seen = 0;                      // steps counted into steps_done
};

// Makes the runs of feed in this thread, up to `lanes` at a time, each file
// and record exactly as when made alone.
void make_runs_together(const fs::path& dir, const RunsHow& how, size_t lanes, const RunFeed& feed) {
  std::vector<RunInLane> lane(lanes);
  const auto next = [&](size_t i, ScenarioJob& job) {
    for (;;) {
      RunInLane& l = lane[i];
      l = RunInLane{};
      l.run = feed.take(l.item);
      if (!l.run) return false;
      try {
        if (how.check) how.check();
        if (how.held) {
          reserve_rows(l.held, *l.run);
          l.holder = std::make_unique<Holder>(l.held);
          job.sink = l.holder.get();
        } else {
          l.tmp = temporary_of(dir, *l.run);
          l.writer = open_run_file(how.format, *l.run, l.tmp);
          job.sink = l.writer.get();
        }
      } catch (...) {
        feed.failed(l.item, std::current_exception());
        continue;
      }
      job.scenario = &l.run->scenario;
      job.progress = counted(l.seen, *how.steps_done, how.cancel);
      return true;
    }
  };
  const auto ended = [&](size_t i, const RunResult* r, std::exception_ptr error) {
    RunInLane& l = lane[i];
    std::string line;
    try {
      if (r) *how.steps_done += r->steps - l.seen;
      if (how.held && r) {
        l.held.result = *r;
        if (how.check) how.check();
        const size_t item = l.item;
        line = write_held(dir, how.format, *l.run, l.held, how.check,
                          how.write_image ? [&](const fs::path& tmp) { how.write_image(item, l.held, tmp); }
                                          : std::function<void(const fs::path&)>());
      } else if (!how.held) {
        close_run_file(l.writer, *l.run, error ? nullptr : r, l.tmp);
        if (!error) line = commit_run(dir, *l.run, l.tmp, *r, how.check);
      }
    } catch (...) {
      if (!error) error = std::current_exception();
    }
    const size_t item = l.item;
    l = RunInLane{};
    if (error)
      feed.failed(item, error);
    else
      feed.made(item, line);
  };
  try {
    run_scenarios_together(next, ended, lanes);
  } catch (...) {  // the feed failed: the files under way go, as a failed run's do
    for (RunInLane& l : lane)
      if (l.writer) close_run_file(l.writer, *l.run, nullptr, l.tmp);
    throw;
  }
}

// Makes one run's file and record, writing as it simulates; returns its manifest line.
std::string make_run(const fs::path& dir, Format format, const GridRun& run, const std::function<void()>& check) {
  bool given = false;
  std::string line;
  std::exception_ptr error;
  std::atomic<long> steps_done{0};
  const RunFeed feed{[&](size_t& item) -> const GridRun* {
                       if (given) return nullptr;
                       given = true;
                       item = 0;
                       return &run;
                     },
                     [&](size_t, const std::string& l) { line = l; }, [&](size_t, std::exception_ptr e) { error = e; }};
  RunsHow how;
  how.format = format;
  how.check = check;
  how.steps_done = &steps_done;
  make_runs_together(dir, how, 1, feed);
  if (error) std::rethrow_exception(error);
  return line;
}

// The reason of a failure, for a message.
std::string what_of(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unknown error";
  }
}

// A size in GB for the eye, and in bytes exactly: a --max-size of 1234
// bytes is not "0.00 GB".
std::string size_text(std::uint64_t bytes) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f GB", double(bytes) / 1e9);
  return buf + (" (" + std::to_string(bytes) + " bytes)");
}

// The space the runs still to make need at most, against what the
// filesystem of the folder has free for this user: a dataset that cannot
// fit is not begun. --max-size is the user's own cap; this one is the disk's.
void check_free_space(const fs::path& dir, const Grid& g, size_t to_make, size_t runs) {
  struct statvfs st {};
  if (to_make == 0 || ::statvfs(dir.c_str(), &st) != 0) return;
  const std::uint64_t need = estimated_bytes(g) / runs * to_make;
  const std::uint64_t free = std::uint64_t(st.f_bavail) * std::uint64_t(st.f_frsize);
  if (need > free)
    throw std::invalid_argument("--out " + dir.string() + ": the " + std::to_string(to_make) +
                                (to_make == 1 ? " run" : " runs") + " to make would write up to " + size_text(need) + ", more than the " + size_text(free) +
                                " free on its filesystem; free some space or choose another --out");
}

// Checks done before anything is expanded or written: the options, the
// size from the grid's counts, and that --out is or can be a folder. Then
// makes the folder and locks it.
std::unique_ptr<FolderLock> lock_folder(const Grid& g, const DatasetOptions& o) {
  if (o.out.empty()) throw std::invalid_argument("--out: the dataset folder must be named (it is empty)");
  const std::uint64_t bytes = estimated_bytes(g);
  if (bytes > o.max_bytes && !o.force)
    throw NeedsForce("the grid would write up to " + size_text(bytes) + ", more than --max-size " +
                     size_text(o.max_bytes) + "; add --force to write it");
  const fs::path dir(o.out);
  if (fs::exists(dir) && !fs::is_directory(dir))
    throw std::invalid_argument("--out " + dir.string() + " exists and is not a folder");
  fs::create_directories(dir);
  if (o.lease) {
    if (o.lease->folder() != dir.string())
      throw std::invalid_argument("--out " + dir.string() + ": the lease held is on " + o.lease->folder());
    return nullptr;  // the lease's lock is held already
  }
  return std::make_unique<FolderLock>(dir.string());
}

// The final step of runs made elsewhere finds runs missing: it names them
// and makes none (one thread would make them all again, unseen).
[[noreturn]] void refuse_missing(const fs::path& dir, const std::vector<GridRun>& runs,
                                 const std::vector<std::string>& lines) {
  std::string names;
  int count = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (!lines[i].empty()) continue;
    if (++count <= 5) names += (count > 1 ? ", " : "") + runs[i].file;
  }
  if (count > 5) names += " and " + std::to_string(count - 5) + " more";
  throw std::runtime_error("--out " + dir.string() + ": " + std::to_string(count) +
                           " runs were not made into this folder, or not by this build (" + names +
                           "): a worker of another build, or one that writes another folder; "
                           "the same call resumes them");
}

// What the folder holds of the grid: the manifest line of each run already
// finished and unharmed, "" for the runs still to make. A manifest that
// would name runs about to be remade is removed first: a manifest only
// ever describes files that are there.
std::vector<std::string> ready_folder(const Grid& g, const std::vector<GridRun>& runs,
                                      const DatasetOptions& o) {
  const fs::path dir(o.out);
  const std::string identity = grid_identity(g);
  const bool resuming = prepare_folder(dir, identity, o.force);
  const fs::file_status records = fs::symlink_status(dir / kRecordDir);
  if (fs::exists(records) && !fs::is_directory(records))
    throw std::invalid_argument("--out: " + (dir / kRecordDir).string() +
                                " is not a folder of its own (" +
                                (fs::is_symlink(records) ? "a symbolic link" : "a file") +
                                "); remove it, then rerun");
  remove_leftovers(dir);
  std::vector<std::string> lines(runs.size());
  if (resuming)
    for (size_t i = 0; i < runs.size(); ++i) lines[i] = kept_line(dir, runs[i]);
  const size_t to_make = size_t(std::count(lines.begin(), lines.end(), std::string()));
  if (o.keep_only && to_make > 0) refuse_missing(dir, runs, lines);
  check_free_space(dir, g, to_make, runs.size());
  if (!resuming) write_whole_file((dir / kIdentityFile).string(), identity);
  fs::create_directories(dir / kRecordDir);
  if (g.format == Format::csv)
    write_whole_file((dir / kColumnsFile).string(), columns_json(make_layout(g.base.record, g.base.closed_loop)));
  if (to_make > 0) fs::remove(dir / kManifestFile);
  return lines;
}

// Indices of the runs whose manifest line is still "": the runs to make.
std::vector<size_t> runs_to_make(const std::vector<std::string>& lines) {
  std::vector<size_t> todo;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].empty()) todo.push_back(i);
  return todo;
}

// True once the caller asked the runner to stop.
bool cancelled(const DatasetOptions& o) { return o.cancel && *o.cancel; }

// Threads for the runs to make: as asked (0: every core), never more than the runs.
unsigned worker_count(const DatasetOptions& o, size_t to_make) {
  const unsigned jobs = o.jobs > 0 ? unsigned(o.jobs) : std::max(1u, std::thread::hardware_concurrency());
  return std::min<unsigned>(jobs, unsigned(std::max<size_t>(1, to_make)));
}

// The caller's progress callback, fed on the caller's thread: a run just
// finished, or (null) a periodic update.
class ProgressReport {
 public:
  ProgressReport(const DatasetOptions& o, const Grid& g, const DatasetResult& r, size_t to_make,
           const std::atomic<long>& steps_done)
      : o_(o), total_(r.runs), done_(r.kept), steps_done_(steps_done),
        hours_planned_(double(to_make) * double(step_index(g.base.hours)) / 3600.0),
        t0_(std::chrono::steady_clock::now()) {}

  void report(const GridRun* finished) {
    if (finished) ++done_;
    if (!o_.progress) return;
    DatasetProgress p;
    p.runs_done = done_;
    p.runs_total = total_;
    p.sim_hours = double(steps_done_.load()) / 3600.0;
    p.elapsed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
    p.hours_left = std::max(0.0, hours_planned_ - p.sim_hours);
    p.finished = finished;
    o_.progress(p);
  }
  int done() const { return done_; }  // runs finished, kept ones included

 private:
  const DatasetOptions& o_;
  const int total_;
  int done_;
  const std::atomic<long>& steps_done_;
  const double hours_planned_;  // h to simulate in this invocation
  const std::chrono::steady_clock::time_point t0_;
};

// The manifest: a header, then every run's line in run order.
void write_manifest(const fs::path& dir, const std::vector<GridRun>& runs, const std::vector<std::string>& lines) {
  std::string manifest = manifest_header(runs.empty() ? RunMeta{} : runs.front().meta);
  for (const std::string& l : lines) manifest += l + "\n";
  write_whole_file((dir / kManifestFile).string(), manifest);
}

}  // namespace

std::vector<int> prepare_dataset_folder(const Grid& g, const DatasetOptions& o) {
  const std::unique_ptr<FolderLock> held = lock_folder(g, o);
  const std::vector<GridRun> runs = expand_grid(g);
  std::vector<int> todo;
  for (size_t i : runs_to_make(ready_folder(g, runs, o))) todo.push_back(int(i));
  return todo;
}

void make_dataset_run(const Grid& g, const std::string& out, int index) {
  const GridRun run = grid_run(g, index);  // this run alone: a cluster's cost stays linear
  make_run(fs::path(out), g.format, run, {});
}

bool dataset_run_kept(const Grid& g, const std::string& out, int index) {
  return !kept_line(fs::path(out), grid_run(g, index)).empty();
}

DatasetLease::DatasetLease(const Grid& g, const DatasetOptions& o) : folder_(fs::path(o.out).string()) {
  lock_ = lock_folder(g, o);
  std::random_device random;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x%08x%08x%08x", random(), random(), random(), random());
  epoch_ = buf;
  lock_->hold_epoch(epoch_);
  DatasetOptions held = o;
  held.lease = this;
  const std::vector<GridRun> runs = expand_grid(g);
  for (size_t i : runs_to_make(ready_folder(g, runs, held))) to_make_.push_back(int(i));
}

DatasetLease::~DatasetLease() = default;

void DatasetLease::release() { lock_.reset(); }

DatasetResult DatasetLease::finish(const Grid& g, const DatasetOptions& o) const {
  if (!lock_) throw std::logic_error("the lease on " + folder_ + " was released");
  DatasetOptions held = o;
  held.out = folder_;
  held.lease = this;
  held.keep_only = true;
  held.force = false;
  held.max_bytes = ~std::uint64_t(0);
  return run_dataset(g, held);
}

void check_lease(const std::string& out, const std::string& epoch) {
  if (lease_epoch_of(out) != epoch)
    throw LeaseLost("--out " + out + ": the dataset call that sent this run no longer holds the folder (epoch " +
                    epoch + "); the run is not written");
}

void make_leased_run(const Grid& g, const std::string& out, int index, const std::string& epoch) {
  check_lease(out, epoch);
  const GridRun run = grid_run(g, index);
  make_run(fs::path(out), g.format, run, [&] { check_lease(out, epoch); });
}

DatasetRunFailed::DatasetRunFailed(int index, const std::string& what)
    : std::runtime_error(what), index_(index) {}

void make_dataset_runs(const Grid& g, const std::string& out, const std::vector<int>& indices,
                       const std::string& epoch) {
  std::vector<GridRun> runs;
  for (int i : indices) runs.push_back(grid_run(g, i));  // each alone: a cluster's cost stays linear
  size_t next = 0;
  std::optional<std::pair<size_t, std::exception_ptr>> first;  // the first run that failed
  std::atomic<long> steps_done{0};
  RunsHow how;
  how.format = g.format;
  how.held = runs_are_held(g);
  if (!epoch.empty()) how.check = [&] { check_lease(out, epoch); };
  how.steps_done = &steps_done;
  const RunFeed feed{[&](size_t& item) -> const GridRun* {
                       if (first || next >= runs.size()) return nullptr;
                       item = next++;
                       return &runs[item];
                     },
                     [](size_t, const std::string&) {},
                     [&](size_t item, std::exception_ptr e) {
                       if (!first) first.emplace(item, e);
                     }};
  // A worker of a cluster runs a task on each of its threads, by default one a core.
  make_runs_together(fs::path(out), how, batch_lanes(g, how.held, std::max(1u, std::thread::hardware_concurrency())), feed);
  if (!first) return;
  try {
    std::rethrow_exception(first->second);
  } catch (const LeaseLost&) {
    throw;
  } catch (const std::exception& e) {
    throw DatasetRunFailed(indices[first->first], e.what());
  }
}

bool runs_are_held(const Grid& g) {
  const std::uint64_t width = std::uint64_t(make_layout(g.base.record, g.base.closed_loop).width());
  return g.format == Format::hdf5 && std::uint64_t(planned_rows(g.base)) * width <= kMaxHeldValues;
}

void adopt_dataset_run(const Grid& g, const DatasetLease& lease, int index, const std::string& file_bytes,
                       const std::string& record) {
  const GridRun run = grid_run(g, index);
  const fs::path dir(lease.folder());
  const fs::path rec = dir / kRecordDir / (run.file + ".rec");
  write_whole_file((dir / run.file).string(), file_bytes);
  write_whole_file(rec.string(), record);
  if (kept_line(dir, run).empty()) {
    fs::remove(rec);
    fs::remove(dir / run.file);
    throw std::runtime_error("run " + std::to_string(index + 1) + " (" + run.file +
                             "): the file and record sent back do not match this run and this build; not kept");
  }
}

DatasetResult run_dataset(const Grid& g, const DatasetOptions& o) {
  const std::unique_ptr<FolderLock> held = lock_folder(g, o);
  const std::vector<GridRun> runs = expand_grid(g);
  const fs::path dir(o.out);
  std::vector<std::string> lines = ready_folder(g, runs, o);
  const std::vector<size_t> todo = runs_to_make(lines);
  DatasetResult result;
  result.runs = int(runs.size());
  result.kept = int(runs.size() - todo.size());

  std::atomic<long> steps_done{0};
  ProgressReport progress(o, g, result, todo.size(), steps_done);
  {
    // Each worker writes the lines of its own runs: no two touch one element.
    // HDF5 serialises its calls behind one lock: runs are then simulated
    // into memory on every thread, so that the simulations never wait on
    // HDF5's lock call by call, and only their file images are made in it.
    // Each thread makes a batch of runs at once, a new one taking the place
    // of one that ends.
    RunsHow how;
    how.format = g.format;
    how.held = runs_are_held(g);
    how.steps_done = &steps_done;
    how.cancel = o.cancel;
    const unsigned threads = worker_count(o, todo.size());
    // HDF5's lock is one a process: with threads, the images are made in
    // processes of their own, one for each thread, forked before the threads.
    std::optional<ImageHelpers> helpers;
    if (how.held && threads > 1) {
      ready_image_writer(g.format);
      try {
        helpers.emplace(
            threads, [&](size_t i) { return make_layout(runs[i].scenario.record, runs[i].scenario.closed_loop); },
            [&](size_t i, const HeldRun& h, const std::string& tmp) { write_image_file(g.format, runs[i], h, tmp); });
        how.write_image = [&](size_t t, const HeldRun& h, const fs::path& tmp) { helpers->write(todo[t], h, tmp.string()); };
      } catch (const std::runtime_error&) {
        // No process to be had (a limit on processes): the same files, made here one at a time.
      }
    }
    // No thread takes more than its share: every thread has runs to make.
    const size_t lanes = std::clamp<size_t>((todo.size() + threads - 1) / threads, 1, batch_lanes(g, how.held, threads));
    WorkerPool pool(threads, todo.size(),
                    [&](WorkerPool::Feed& feed) {
                      const RunFeed runs_feed{[&](size_t& t) -> const GridRun* {
                                                const std::optional<size_t> item = feed.take();
                                                if (!item) return nullptr;
                                                t = *item;
                                                return &runs[todo[t]];
                                              },
                                              [&](size_t t, const std::string& line) {
                                                lines[todo[t]] = line;
                                                feed.done(t);
                                              },
                                              [&](size_t t, std::exception_ptr e) { feed.failed(t, what_of(e)); }};
                      make_runs_together(dir, how, lanes, runs_feed);
                    },
                    [&] { return cancelled(o); });
    for (bool ended = false; !ended;) {
      const std::vector<size_t> now = pool.finished(std::chrono::milliseconds(500), ended);
      for (size_t t : now) {
        ++result.made;
        progress.report(&runs[todo[t]]);
      }
      if (now.empty()) progress.report(nullptr);
    }
    if (cancelled(o))
      throw Cancelled("interrupted after " + std::to_string(progress.done()) + " of " +
                      std::to_string(result.runs) + " runs; the same command resumes");
    if (const std::optional<WorkFailure> f = pool.failure())
      throw std::runtime_error("run " + std::to_string(todo[f->item] + 1) + ": " + f->what);
  }
  write_manifest(dir, runs, lines);
  return result;
}

}  // namespace plantsim
