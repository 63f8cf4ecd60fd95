// The dataset runner: folder checks, resume, progress and the manifest; the
// runs are made on the worker pool (worker_pool.h), several on each thread
// (run_making.h), with the folder's own files and records of
// dataset_folder.h.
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
#include "dataset_folder.h"
#include "folder_lock.h"
#include "image_helpers.h"
#include "output_file.h"
#include "run_making.h"
#include "plantsim/dataset.h"
#include "worker_pool.h"
#include "writers.h"

namespace plantsim {

namespace fs = std::filesystem;
using namespace dataset_folder;
using namespace run_making;

namespace {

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

bool runs_are_held(const Grid& g) { return g.format == Format::hdf5 && run_values(g.base) <= kMaxHeldValues; }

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
