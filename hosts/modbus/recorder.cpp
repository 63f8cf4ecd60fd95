#include "recorder.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "plantsim/control.h"
#include "plantsim/files.h"
#include "plantsim/run.h"
#include "plantsim/names.h"
#include "plantsim/number_text.h"

namespace plantsim::modbus {

namespace {

Format format_of(const std::string& path) {
  const size_t dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
  for (Format f : {Format::csv, Format::hdf5, Format::mat})
    if (ext == format_extension(f)) return f;
  throw std::invalid_argument("--record " + path +
                              ": the file name must end in .csv, .h5 or .mat (the format)");
}

// The source as one CSV field (a client address has no comma or quote, a
// scenario's name may).
std::string field(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string item_key(ChangeKind k, int item) {
  switch (k) {
    case ChangeKind::fault: return disturbance(item).key;
    case ChangeKind::setpoint: return setpoint_name(item).key;
    case ChangeKind::valve: return valve(item).key;
    case ChangeKind::loop_mode: return loop_name(item).key;
  }
  return "";
}

}  // namespace

std::string Recorder::events_path(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_ext ? path.substr(0, dot) : path) + ".events.csv";
}

Recorder::Recorder(const std::string& path, GroupSet groups, bool closed_loop, long sample_s)
    : path_(path), events_path_(events_path(path)), layout_(make_layout(groups, closed_loop)),
      sample_s_(sample_s), row_(size_t(layout_.width())) {
  const Format f = format_of(path);
  try {
    writer_ = make_writer(f, path_ + ".tmp", 0, path_);
    run_made_ = true;
    writer_->begin(layout_);
    events_ = open_stream_for_writing(events_path_ + ".tmp", events_path_);
    events_made_ = true;
    std::fputs("time_h,step,source,kind,item,key,old_value,new_value\n", events_);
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

void Recorder::after_step(const Session& s) {
  if (s.steps() % sample_s_ == 0) row(s);
}

void Recorder::event(const LogEntry& e) {
  std::fprintf(events_, "%s,%lld,%s,%s,%d,%s,%s,%s\n", number_text(e.time_h).c_str(), (long long)e.step,
               field(e.source).c_str(), change_kind_name(e.kind), e.item, item_key(e.kind, e.item).c_str(),
               number_text(e.old_value).c_str(), number_text(e.new_value).c_str());
  check_events();
}

void Recorder::reset(double time_h, std::int64_t step, const std::string& source) {
  std::fprintf(events_, "%s,%lld,%s,reset,0,,,\n", number_text(time_h).c_str(), (long long)step,
               field(source).c_str());
  check_events();
}

void Recorder::failed(const Session& s, int k, double value) {
  std::fprintf(events_, "%s,%lld,plant,failed,%d,%s,,%s\n", number_text(s.time()).c_str(), (long long)s.steps(), k,
               measurement(k).key, nonfinite_text(value).c_str());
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
  if (const int k = s.failed_reading()) {
    meta.result.failed = true;
    meta.result.failed_step = long(s.steps());
    meta.result.failed_time_h = s.time();
    meta.result.failed_meas = k;
    meta.result.failed_value = s.plant().meas()[k];
  }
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
