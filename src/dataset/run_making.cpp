#include "run_making.h"

#include <sys/resource.h>

#include <algorithm>
#include <memory>

#include "dataset_folder.h"
#include "output_file.h"
#include "writers.h"

namespace plantsim::run_making {

using namespace dataset_folder;

namespace {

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
  h.rows.reserve(size_t(run_values(run.scenario)));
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

// How many runs a worker thread makes at once: their plants are stepped
// together (run_scenarios_together), which makes about 1.6 times the runs a
// thread makes alone (bench/README.md); 32 gain a little over 16. Held runs
// are fewer when their rows would not fit in kMaxHeldValues together. Runs
// written as they go keep their files open (a MAT file two, with its
// spool): the threads together keep at most half the process's limit of
// open files. 1 makes one run after the other.
constexpr size_t kBatchLanes = 32;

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

}  // namespace

std::uint64_t run_values(const Scenario& s) {
  return std::uint64_t(planned_rows(s)) * std::uint64_t(make_layout(s.record, s.closed_loop).width());
}

void write_image_file(Format format, const GridRun& run, const HeldRun& h, const fs::path& tmp) {
  write_claimed_file(tmp.string(), held_image(format, run, h, tmp));
}

size_t batch_lanes(const Grid& g, bool held, unsigned threads) {
  std::uint64_t most = 0;
  if (held) {
    most = kMaxHeldValues / std::max<std::uint64_t>(run_values(g.base), 1);
  } else {
    struct rlimit open_files {};
    const std::uint64_t limit = ::getrlimit(RLIMIT_NOFILE, &open_files) == 0 && open_files.rlim_cur != RLIM_INFINITY
                                    ? std::uint64_t(open_files.rlim_cur)
                                    : 1024;
    most = limit / 2 / (3 * std::uint64_t(std::max(1u, threads)));
  }
  return size_t(std::clamp<std::uint64_t>(most, 1, kBatchLanes));
}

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


}  // namespace plantsim::run_making
