// Labelled datasets: a grid of runs (faults x onsets x setpoint values x
// seeds around one base scenario), run on all cores, one file per run and a
// manifest, resumable after an interruption.
//
// Every file depends only on its run, so the folder is the same bytes
// whatever the number of jobs. Files are written under a temporary name
// and renamed when complete; a per-run record (written the same way) keeps
// the SHA-256 of each finished file, and a rerun keeps the files whose
// checksum still matches and makes the rest.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plantsim/events.h"
#include "plantsim/run.h"
#include "plantsim/scenario.h"

namespace plantsim {

enum class Format { csv, hdf5, mat };
const char* format_name(Format f);        // "csv", "hdf5", "mat"
const char* format_extension(Format f);   // ".csv", ".h5", ".mat"
Format format_from_name(const std::string& name);  // throws std::invalid_argument

// What a run file says about its run, besides its samples.
struct RunMeta {
  int run_id = 0;               // 1-based position in the grid
  int fault = 0;                // disturbance flag switched on, 0 for none
  double onset_h = 0;           // h, when it was switched on (0 for no fault)
  std::uint32_t seed = 0;       // generator seed
  bool has_setpoint = false;    // the grid varies a setpoint
  std::string setpoint_key;     // that setpoint's key
  double setpoint_value = 0;    // its value in this run
  double setpoint_time_h = 0;   // h, when it moves
  double hours = 0;             // h, planned run length
  long sample_s = 0;            // s between rows
  bool closed_loop = true;      // controller on
  bool has_options = false;     // the grid sets plant options (an intensity, noise, streams)
  std::string controller;       // the run's controller variant's name; "": the grid has no controller axis
  PlantOptions options;         // the run's plant options (intensity of its fault included)
  RunResult result;             // how the run ended
  Scenario scenario;            // the run as made (every fault, setpoint, seed), set before finish
  // What happened in a live run (the server's record): faults switched from
  // any source, every trip with the index of its trip row, resets and
  // failures (with -1 for no row), oldest first; a scenario's run has none.
  std::vector<std::pair<Event, long>> history;
  std::int64_t history_dropped = 0;  // older entries not kept (history holds the last kLogKept)
};

// The run's metadata as one JSON object: layout (kRunFileLayout), scenario
// (scenario_json) and result (hours, rows, tripped, trip_time_h, limit key
// or null, failed: null or failed_json of run.h); with the columns' keys, groups, names, units and descriptions
// when `with_columns` (the sidecar FILE.json beside a single run's CSV).
std::string run_metadata_json(const RunMeta& m, bool with_columns);

// A file of one run. begin/row/end come from the run loop; finish writes the
// run's metadata and closes the file. Any write error throws
// std::runtime_error naming the file and the reason (a full disk included).
class RunWriter : public SampleSink {
 public:
  virtual void finish(const RunMeta& meta) = 0;
};
// rows_hint: rows expected (planned_rows); sizes the HDF5 chunks. path "-"
// writes a CSV to standard output; messages name shown_as when given (the
// user's name for a temporary file).
std::unique_ptr<RunWriter> make_writer(Format f, const std::string& path, long rows_hint,
                                       const std::string& shown_as = "");

// The grid file's contents.
struct Grid {
  Scenario base;                        // every run starts from this
  std::vector<int> faults;              // 0 (none) or 1..20
  std::vector<double> onsets_h;         // h, fault onset times
  std::vector<std::uint32_t> seeds;     // generator seeds
  std::string setpoint_key;             // "" : no setpoint axis
  std::vector<double> setpoint_values;  // values of that setpoint, one run each
  double setpoint_time_h = 0;           // h, when the setpoint moves
  std::vector<double> intensities;      // sizes of the fault of each run; empty: the base's
  std::vector<std::uint32_t> noise_seeds;  // noise generator seeds (split streams); empty: the base's
  std::vector<std::string> controller_names;     // names of the controller variants; empty: the base's controller
  std::vector<ControllerVariant> controllers;    // the variants, one each (the base's settings beneath)
  Format format = Format::hdf5;         // one file format for the whole dataset
};

constexpr std::uint64_t kMaxGridRuns = 1000000;  // runs; the most a grid may have

// One run of a grid.
struct GridRun {
  RunMeta meta;       // run_id, fault, onset, seed, setpoint, hours, sampling
  Scenario scenario;  // the base with this run's fault, seed and setpoint
  std::string file;   // file name inside the dataset folder
};

// Grid files (TOML): see docs/datasets.md. Errors as for scenario files (InputError).
Grid grid_from_toml(const std::string& text, const std::string& source);
Grid grid_from_file(const std::string& path);

// The runs in run-id order: for each controller variant, each fault, each onset, each intensity,
// each setpoint value, each seed, each noise seed. A run without fault is
// made once per setpoint value, seed and noise seed (its onset and
// intensity would change nothing).
std::vector<GridRun> expand_grid(const Grid& g);
// The number of runs, and run `index` (0-based) alone, made from the axes'
// counts without expanding the others; an index outside 0..count-1 throws
// std::out_of_range.
int grid_run_count(const Grid& g);
GridRun grid_run(const Grid& g, int index);

// A canonical text of every run and the format, and the numbers of a short
// probe run of this build of the model and controller: two grids make the
// same dataset exactly when these agree. Kept in the folder's dataset.txt.
std::string grid_identity(const Grid& g);
// What two grids of one text can differ in: the format and the base
// scenario as read (with what its files hold), in grid_identity's words.
// Cheap whatever the number of runs: a cluster's workers compare it.
std::string grid_base_identity(const Grid& g);

// Size of the files, in bytes: an estimate from rows x columns that is
// never below what the runs write (a run that trips writes less).
std::uint64_t estimated_bytes(const Grid& g);

struct DatasetProgress {
  int runs_done = 0;           // finished runs, kept ones included
  int runs_total = 0;
  double sim_hours = 0;        // h simulated in this invocation so far
  double elapsed_s = 0;        // wall-clock s since the runs started
  double hours_left = 0;       // h still to simulate (planned)
  const GridRun* finished = nullptr;  // the run just finished, or null for a periodic update
};

class DatasetLease;

struct DatasetOptions {
  std::string out;                  // dataset folder (created if missing)
  int jobs = 0;                     // worker threads; 0: all cores
  bool force = false;               // replace another dataset; allow more than max_bytes
  std::uint64_t max_bytes = 4000000000ull;  // largest dataset written without force
  std::function<void(const DatasetProgress&)> progress;  // called from one thread at a time
  const std::atomic<bool>* cancel = nullptr;  // when it turns true: stop soon, throw Cancelled
  const DatasetLease* lease = nullptr;  // the folder's lock is held by this lease (not locked again)
  bool keep_only = false;               // make no run: refuse when one is missing or of another build
};

// Thrown when options.cancel turned true: runs under way were abandoned
// (their temporary files removed); finished runs stay, and a rerun resumes.
class Cancelled : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DatasetResult {
  int runs = 0;       // runs in the grid
  int kept = 0;       // finished before, checksum matched, kept
  int made = 0;       // made now
};

// Thrown for a folder or size that needs --force (the message says why).
class NeedsForce : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Runs the grid into options.out. A failed run (write error, full disk)
// throws std::runtime_error after the other workers stop; finished runs stay.
DatasetResult run_dataset(const Grid& g, const DatasetOptions& options);

// The two halves of run_dataset for runs made elsewhere (a cluster's
// workers). prepare_dataset_folder readies options.out as run_dataset does
// first (the size limit, another dataset, leftovers, the identity, the
// sidecars) and returns the 0-based indices of the runs still to make;
// make_dataset_run makes one of them, its file and its record, exactly as a
// worker of run_dataset does. A later run_dataset on the folder keeps every
// run so made and writes the manifest.
std::vector<int> prepare_dataset_folder(const Grid& g, const DatasetOptions& options);
void make_dataset_run(const Grid& g, const std::string& out, int index);
// True when run index's file and record are in out, whole, this run's and
// of this build: a run a resume would keep.
bool dataset_run_kept(const Grid& g, const std::string& out, int index);

// The run file layout and a short probe run of this build of the model and
// controller, as text: two builds make the same run files exactly when these
// agree. A run's record names the build that made it; a resume and the final
// step of runs made elsewhere keep only runs of this build.
std::string build_probe();

class FolderLock;

// A dataset folder held for a whole call whose runs are made elsewhere (a
// cluster's workers): the folder's lock, and an epoch written into its
// .lock that every leased run checks, so that a task of an earlier, dead
// call never writes into a later dataset. Readies the folder as
// prepare_dataset_folder does. Released (the lock emptied) when destroyed.
class DatasetLease {
 public:
  DatasetLease(const Grid& g, const DatasetOptions& options);
  ~DatasetLease();
  DatasetLease(const DatasetLease&) = delete;
  DatasetLease& operator=(const DatasetLease&) = delete;
  const std::vector<int>& to_make() const { return to_make_; }  // 0-based run indices
  const std::string& epoch() const { return epoch_; }
  const std::string& folder() const { return folder_; }
  // The final step: keeps every run made, writes the manifest; refuses
  // (std::runtime_error naming them) when runs are missing or of another build.
  DatasetResult finish(const Grid& g, const DatasetOptions& options) const;
  void release();  // lets go of the folder now (the lock emptied); finish no longer works

 private:
  std::string folder_;
  std::unique_ptr<FolderLock> lock_;
  std::string epoch_;
  std::vector<int> to_make_;
};

// Thrown by a leased run whose lease has ended.
class LeaseLost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The epoch in out's .lock ("" when none is held).
std::string lease_epoch_of(const std::string& out);
// Throws LeaseLost unless out's lease holds epoch.
void check_lease(const std::string& out, const std::string& epoch);
// make_dataset_run under a lease: checked before the run and before its
// file takes its name.
void make_leased_run(const Grid& g, const std::string& out, int index, const std::string& epoch);
// The first run of a make_dataset_runs call that failed: index() is its
// 0-based index in the grid, what() the reason.
class DatasetRunFailed : public std::runtime_error {
 public:
  DatasetRunFailed(int index, const std::string& what);
  int index() const { return index_; }

 private:
  int index_;
};

// Makes runs `indices` (0-based) of the grid in this thread, several at a
// time with their plants stepped together, each file and record as
// make_dataset_run (epoch "") or make_leased_run (the lease's epoch) makes
// it alone; HDF5 runs small enough are simulated into memory and their
// files made from it (runs_are_held), safe on several threads at once. At the first failure no further run is begun; once the runs under
// way have ended it is thrown: LeaseLost as it is, any other as
// DatasetRunFailed. A bad index throws std::out_of_range first.
void make_dataset_runs(const Grid& g, const std::string& out, const std::vector<int>& indices,
                       const std::string& epoch);
// A run simulated into memory, to be written into its file afterwards: with
// HDF5, which serialises its calls behind one lock, runs are simulated on
// every thread and only their files' images are made one at a time, in
// memory; the files are written, checked and recorded on every thread.
struct HeldRun {
  Layout layout;             // the recorded columns
  std::vector<double> rows;  // layout.width() values a row, in row order
  RunResult result;
};
// True when the grid's runs are best held (HDF5, and a run small enough to
// keep in memory); run_dataset then holds them itself.
bool runs_are_held(const Grid& g);

// A run made elsewhere (its file's bytes and its record), written into the
// lease's folder and kept only when it is this run of this build.
void adopt_dataset_run(const Grid& g, const DatasetLease& lease, int index, const std::string& file_bytes,
                       const std::string& record);

// SHA-256 of a file, as 64 lower-case hex digits.
std::string file_sha256(const std::string& path);

}  // namespace plantsim
