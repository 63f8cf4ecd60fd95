#include "recorder.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "plantsim/alarms.h"
#include "plantsim/control.h"
#include "plantsim/events.h"
#include "plantsim/files.h"
#include "plantsim/run.h"
#include "plantsim/names.h"
#include "plantsim/number_text.h"

namespace plantsim::modbus {

namespace {

// The dot stays in the extension and the comparison is exact, so "a.CSV" is refused.
Format format_of(const std::string& path) {
  const size_t dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
  for (Format f : {Format::csv, Format::hdf5, Format::mat})
    if (ext == format_extension(f)) return f;
  throw std::invalid_argument("--record " + path +
                              ": the file name must end in .csv, .h5 or .mat (the format)");
}

// The flags are always recorded (the disturbances group): a client may
// switch any of them, and the file must show it.
GroupSet with_flags(GroupSet groups) {
  groups.add(Group::disturbances);
  return groups;
}

}  // namespace

std::string Recorder::events_path(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: "runs.v2/out" gives
  // "runs.v2/out.events.csv", while "out/a.h5" gives "out/a.events.csv".
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_ext ? path.substr(0, dot) : path) + ".events.csv";
}

Recorder::Recorder(const std::string& path, GroupSet groups, bool closed_loop, long sample_s)
    : path_(path), events_path_(events_path(path)), layout_(make_layout(with_flags(groups), closed_loop)),
      sample_s_(sample_s), row_(size_t(layout_.width())) {
  const Format f = format_of(path);
  try {
    writer_ = make_writer(f, path_ + ".tmp", 0, path_);
    run_made_ = true;
    writer_->begin(layout_);
    events_ = open_stream_for_writing(events_path_ + ".tmp", events_path_);
    events_made_ = true;
    std::fputs(events_header().c_str(), events_);
    check_events();
  } catch (...) {
    discard();  // no destructor runs for a constructor that throws
    throw;
  }
}

Recorder::~Recorder() {
  if (!finished_) discard();
}

void Recorder::discard() {
  writer_.reset();
  if (events_) std::fclose(events_);
  events_ = nullptr;
  // Only what this recorder made: whatever else holds a temporary name stays.
  if (run_made_) std::remove((path_ + ".tmp").c_str());
  if (events_made_) std::remove((events_path_ + ".tmp").c_str());
}

void Recorder::check_events() {
  if (std::ferror(events_)) throw std::runtime_error("cannot write " + events_path_ + ".tmp: " + std::strerror(errno));
}

void Recorder::start(const Session& s) {
  // Before the first step the generator holds the seed itself (plant.h); a
  // whole number in 1..2^32-1, so the conversion is exact.
  seed_ = std::uint32_t(s.plant().seed());
  row(s);
}

void Recorder::row(const Session& s) {
  fill_row(layout_, s.plant(), s.controller(), row_.data());
  writer_->row(row_.data());
  ++rows_;
}

void Recorder::after_step(const Session& s, bool tripped_now) {
  if (tripped_now) trip_row_ = rows_;
  if (tripped_now || s.steps() % sample_s_ == 0) row(s);
}

void Recorder::event(const Event& e) {
  std::fputs(event_line(e).c_str(), events_);
  check_events();
  // The run file's metadata tell what happened to the plant: faults, trips, resets, failures.
  const bool told = e.kind == EventKind::fault || e.kind == EventKind::trip || e.kind == EventKind::reset ||
                    e.kind == EventKind::failed;
  if (!told || !e.result.empty()) return;
  history_.emplace_back(e, e.kind == EventKind::trip ? rows_ : -1);  // the trip row comes next
  if (history_.size() > kLogKept) {
    history_.pop_front();
    ++history_dropped_;
  }
}

void Recorder::finish(const Session& s) {
  writer_->end();
  RunMeta meta;
  meta.seed = seed_;
  meta.sample_s = sample_s_;
  meta.closed_loop = s.closed_loop();
  meta.hours = s.time();
  meta.result.steps = long(s.steps());
  meta.result.hours = s.time();
  meta.result.rows = rows_;
  meta.result.seed = meta.seed;
  meta.result.tripped = s.tripped();
  meta.result.trip_time_h = s.tripped() ? s.plant().trip().first_time : 0;
  meta.result.limit = s.tripped() ? s.plant().trip().first_limit() : 0;
  if (s.tripped()) {  // standing tripped at the stop: its trip row is marked
    meta.result.trip_row = trip_row_;
    meta.result.trip_value = s.plant().limit_value(meta.result.limit);
  }
  if (const int k = s.failed_reading()) {
    meta.result.failed = true;
    meta.result.failed_step = long(s.steps());
    meta.result.failed_time_h = s.time();
    meta.result.failed_meas = k;
    meta.result.failed_value = s.plant().meas()[k];
  }
  meta.history.assign(history_.begin(), history_.end());
  meta.history_dropped = history_dropped_;
  writer_->finish(meta);
  writer_.reset();
  const bool flushed = std::fflush(events_) == 0 && !std::ferror(events_);
  const bool closed = std::fclose(events_) == 0;
  events_ = nullptr;
  if (!flushed || !closed) throw std::runtime_error(events_path_ + ".tmp: write failed");
  rename_file(path_ + ".tmp", path_);
  run_made_ = false;
  rename_file(events_path_ + ".tmp", events_path_);
  events_made_ = false;
  finished_ = true;
}

}  // namespace plantsim::modbus
