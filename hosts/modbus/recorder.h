// --record FILE: the served run written as the dataset runner writes a run
// (CSV, HDF5 or MAT by the file's extension), a row every sample_s steps,
// the flags always among its groups, its metadata with the history of
// faults, trips (with their rows), resets and failures,
// and beside it FILE's stem + ".events.csv" (events.h): every change that
// took effect or was refused, with its time, step and source (a client's
// address for a write over the network), every trip, reset and failure.
// Both are written under a temporary name and renamed when the server
// stops; a recorder that is not finished (a failed write, a failed start)
// removes both temporary files, so a final name only ever holds a complete
// record.
#pragma once

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "plantsim/dataset.h"
#include "plantsim/events.h"
#include "plantsim/session.h"
#include "plantsim/signals.h"

namespace plantsim::modbus {

class Recorder {
 public:
  // Throws std::invalid_argument for an extension that is not .csv, .h5 or
  // .mat, std::runtime_error when a file cannot be made (leaving none).
  Recorder(const std::string& path, GroupSet groups, bool closed_loop, long sample_s);
  ~Recorder();  // unfinished: the temporary files are removed

  // Each call below throws std::runtime_error naming the file when a write
  // fails; the recorder is then unfinished.

  void start(const Session& s);    // a new start: its seed noted, the first row written
  void row(const Session& s);      // the session as it is now
  // A row when the step count is a multiple of sample_s, and the trip row
  // (the evaluation that crossed the limit) after the step that tripped.
  void after_step(const Session& s, bool tripped_now);
  // One line of the events file (events.h): a change, a refused request,
  // a trip, a reset, a failure.
  void event(const Event& e);
  void finish(const Session& s);   // completes and renames both files

  const std::string& path() const { return path_; }
  static std::string events_path(const std::string& path);

 private:
  void discard();  // closes and removes both temporary files
  void check_events();  // throws when a write to the events file failed

  std::string path_, events_path_;
  Layout layout_;
  long sample_s_;
  std::unique_ptr<RunWriter> writer_;
  std::FILE* events_ = nullptr;
  std::vector<double> row_;
  long rows_ = 0;
  long trip_row_ = -1;  // 0-based index of the last trip row, -1 before a trip
  std::deque<std::pair<Event, long>> history_;  // the faults, trips (with their rows), resets, failures: the last kLogKept
  std::int64_t history_dropped_ = 0;  // older ones not kept
  std::uint32_t seed_ = 0;  // generator seed of the last start
  bool finished_ = false;
  bool run_made_ = false;     // path_ + ".tmp" was made by this recorder and not yet renamed
  bool events_made_ = false;  // events_path_ + ".tmp" likewise
};

}  // namespace plantsim::modbus
