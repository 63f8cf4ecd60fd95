// A scenario run: its changes handed to the one step loop (advance), a row
// every sample_s steps, a stop at the first trip or at a reading that is
// not finite.
#include "plantsim/run.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "plantsim/control.h"
#include "plantsim/plant.h"
#include "plantsim/session.h"

namespace plantsim {

namespace {

// The labels group (signals.h): the lowest active flag and the mask of all.
void fill_labels(const Plant& p, double* out) {
  double label = 0, mask = 0, bit = 1;
  for (int k = 1; k <= kFlagCount; ++k, bit *= 2) {
    if (!p.disturbance(k)) continue;
    if (label == 0) label = k;
    mask += bit;
  }
  out[0] = label;
  out[1] = mask;
}

}  // namespace

void fill_row(const Layout& layout, const Plant& p, const Controller* c, double* row) {
  row[0] = p.time();
  for (const GroupLayout& g : layout.groups) {
    double* out = row + g.offset;
    switch (g.group) {
      case Group::meas:
        std::copy_n(p.meas().data(), kMeasCount, out);
        break;
      case Group::mv:
        std::copy_n(p.mv().data(), kValveCount, out);
        break;
      case Group::state:
        std::copy_n(p.state().data(), kStateCount, out);
        break;
      case Group::clean:
        std::copy_n(p.report().clean_meas.data(), kContinuousMeas, out);
        break;
      case Group::disturbances:
        std::copy_n(p.report().walks.data(), kWalkCount, out);
        for (int k = 1; k <= kFlagCount; ++k) out[kWalkCount + k - 1] = p.disturbance(k) ? 1.0 : 0.0;
        break;
      case Group::setpoints:
        for (int k = 1; k <= setpoint_count(); ++k) out[k - 1] = c->setpoint(k);
        break;
      case Group::labels:
        fill_labels(p, out);
        break;
    }
  }
}

namespace {

// Fills one flat row from the plant (and controller) as they are now.
class RowBuilder {
 public:
  explicit RowBuilder(const Layout& layout) : layout_(layout), row_(size_t(layout.width())) {}

  const double* fill(const Plant& p, const Controller* c) {
    fill_row(layout_, p, c, row_.data());
    return row_.data();
  }

 private:
  const Layout& layout_;
  std::vector<double> row_;
};

class Stats {
 public:
  void add(const Plant& p) {
    for (int k = 1; k <= kContinuousMeas; ++k) {
      const double v = p.meas()[k];
      MeasStats& s = stats_[size_t(k)];
      if (rows_ == 0) {
        s.min = v;
        s.max = v;
        sum_[size_t(k)] = v;
      } else {
        s.min = std::min(s.min, v);
        s.max = std::max(s.max, v);
        sum_[size_t(k)] = sum_[size_t(k)] + v;
      }
    }
    ++rows_;
  }
  void finish(RunResult& r) {
    for (int k = 1; k <= kContinuousMeas; ++k) {
      stats_[size_t(k)].mean = sum_[size_t(k)] / double(rows_);
      r.stats[size_t(k)] = stats_[size_t(k)];
    }
  }

 private:
  std::array<MeasStats, kContinuousMeas + 1> stats_{};
  std::array<double, kContinuousMeas + 1> sum_{};
  long rows_ = 0;
};

}  // namespace

long planned_rows(const Scenario& s) { return 1 + step_index(s.hours) / s.sample_s; }

RunResult run_scenario(const Scenario& s, SampleSink* sink, const Progress& progress,
                       const EventStream& events) {
  check_scenario(s);
  const Layout layout = make_layout(s.record, s.closed_loop);
  std::vector<Change> pending = scenario_changes(s);
  const long total = step_index(s.hours);

  Plant p;
  p.set_options(s.options);
  p.start();
  if (s.seed) p.set_seed(double(*s.seed));
  RunResult r;
  // The seed is a whole number in 1..2^32-1 (plant.h): the conversion is exact.
  r.seed = std::uint32_t(p.seed());
  std::optional<Controller> c;
  if (s.closed_loop) {
    c.emplace(started_controller(s.controller, p));
  }

  RowBuilder rows(layout);
  Stats stats;
  if (sink) sink->begin(layout);
  // The trip row is no sample: the statistics stay those of the sampled rows.
  auto record = [&](bool sampled) {
    if (sampled) stats.add(p);
    if (sink) sink->row(rows.fill(p, c ? &*c : nullptr));
    ++r.rows;
  };
  const auto sample = [&] { record(true); };
  sample();

  std::vector<LogEntry> log;  // the changes of the last piece, when events are streamed
  // Pieces end at every sample row and every progress minute.
  constexpr long kProgressSteps = 60;
  while (r.steps < total) {
    const long to_row = s.sample_s - r.steps % s.sample_s;
    const long to_progress = kProgressSteps - r.steps % kProgressSteps;
    const long piece = std::min({to_row, to_progress, total - r.steps});
    const StepReport done = advance(p, c ? &*c : nullptr, piece, &pending, events ? &log : nullptr, r.steps);
    r.steps += done.steps;
    for (const LogEntry& e : log) events(event_of(e));
    log.clear();  // a piece's entries only: the log stays small
    if (events && done.failed) events(failed_event(p, r.steps, done.failed_meas));
    if (events && done.tripped) events(trip_event(p, r.steps));
    if (done.failed) {
      r.failed = true;
      r.failed_step = r.steps;
      r.failed_time_h = p.time();
      r.failed_meas = done.failed_meas;
      r.failed_value = p.meas()[done.failed_meas];
      break;
    }
    if (done.tripped) {
      r.trip_row = r.rows;
      record(false);
      break;
    }
    if (r.steps % s.sample_s == 0) sample();
    if (progress && r.steps % kProgressSteps == 0) progress(r.steps, total);
  }
  if (sink) sink->end();

  r.hours = p.time();
  const TripStatus& t = p.trip();
  r.tripped = t.tripped;
  r.trip_time_h = t.tripped ? t.first_time : 0;
  r.limit = t.tripped ? t.first_limit() : 0;
  if (r.tripped) r.trip_value = p.limit_value(r.limit);
  stats.finish(r);
  return r;
}

}  // namespace plantsim
