// A scenario run, alone or several together: its changes handed to the one
// step loop (advance_together), a row every sample_s steps, a stop at the
// first trip or at a reading that is not finite.
#include "plantsim/run.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "plantsim/control.h"
#include "plantsim/plant.h"
#include "plantsim/session.h"

namespace plantsim {

namespace {

// The labels group (signals.h): the lowest active flag and the mask of all.
void fill_labels(const Plant& p, double* out) {
  // The bit doubles along with k, so flag k weighs 2^(k-1): with flags 3 and 5 on, the label is 3
  // and the mask is 4 + 16 = 20.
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

// The row needs room for layout.width() values: time in column 0, then each group from its own
// offset. The controller is read only for the setpoints group, so it may be null for a layout
// without that group, which is the rule make_layout keeps in open loop.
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
        // Flags follow the walks in the same order as columns_of lists them; flag 1 lands at
        // out[kWalkCount].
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

  // The pointer leads into one buffer that the next call overwrites, so a sink must copy what it
  // wants to keep.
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

// The starting row plus one per full sample interval. The division drops a partial last interval:
// 3700 steps with sample_s 180 give 1 + 20 = 21 rows. A trip can end the run with fewer.
long planned_rows(const Scenario& s) { return 1 + step_index(s.hours) / s.sample_s; }

namespace {

// Pieces of a run end at every sample row and every progress minute.
constexpr long kProgressSteps = 60;

// The scenario checked, then its layout.
Layout checked_layout(const Scenario& s) {
  check_scenario(s);
  return make_layout(s.record, s.closed_loop);
}

// One scenario's run in a lane: its plant and controller, the changes still
// to come, its rows and statistics, and how far it has gone.
class LaneRun {
 public:
  // Checks the scenario, starts the plant and controller, and hands the
  // sink its layout and row 0.
  explicit LaneRun(const ScenarioJob& job)
      : job_(job), s_(*job.scenario), layout_(checked_layout(s_)), pending_(scenario_changes(s_)),
        total_(step_index(s_.hours)), rows_(layout_) {
    p_.set_options(s_.options);
    p_.start();
    if (s_.seed) p_.set_seed(double(*s_.seed));
    // The seed is a whole number in 1..2^32-1 (plant.h): the conversion is exact.
    r_.seed = std::uint32_t(p_.seed());
    if (s_.closed_loop) c_.emplace(started_controller(s_.controller, p_));
    if (job_.sink) job_.sink->begin(layout_);
    record(true);
  }
  LaneRun(const LaneRun&) = delete;
  LaneRun& operator=(const LaneRun&) = delete;

  bool going() const { return !stopped_ && r_.steps < total_; }
  // Steps to the run's next row, progress minute or end, whichever is first.
  long to_stop() const {
    const long to_row = s_.sample_s - r_.steps % s_.sample_s;
    const long to_progress = kProgressSteps - r_.steps % kProgressSteps;
    return std::min({to_row, to_progress, total_ - r_.steps});
  }
  // The next `steps` steps, for advance_together.
  Run piece(long steps) {
    return Run{&p_, c_ ? &*c_ : nullptr, &pending_, job_.events ? &log_ : nullptr, r_.steps, steps};
  }
  // What follows a piece: its events, then the failure, the trip row, a
  // sample row or a progress call when one is due.
  void after(const StepReport& done) {
    r_.steps += done.steps;
    for (const LogEntry& e : log_) job_.events(event_of(e));
    log_.clear();  // a piece's entries only: the log stays small
    if (job_.events && done.failed) job_.events(failed_event(p_, r_.steps, done.failed_meas));
    if (job_.events && done.tripped) job_.events(trip_event(p_, r_.steps));
    if (done.failed) {
      r_.failed = true;
      r_.failed_step = r_.steps;
      r_.failed_time_h = p_.time();
      r_.failed_meas = done.failed_meas;
      r_.failed_value = p_.meas()[done.failed_meas];
      stopped_ = true;
      return;
    }
    if (done.tripped) {
      r_.trip_row = r_.rows;
      record(false);
      stopped_ = true;
      return;
    }
    if (r_.steps % s_.sample_s == 0) record(true);
    if (job_.progress && r_.steps % kProgressSteps == 0) job_.progress(r_.steps, total_);
  }
  // Ends the sink and returns the result.
  const RunResult& finish() {
    if (job_.sink) job_.sink->end();
    r_.hours = p_.time();
    const TripStatus& t = p_.trip();
    r_.tripped = t.tripped;
    r_.trip_time_h = t.tripped ? t.first_time : 0;
    r_.limit = t.tripped ? t.first_limit() : 0;
    if (r_.tripped) r_.trip_value = p_.limit_value(r_.limit);
    stats_.finish(r_);
    return r_;
  }

 private:
  // The trip row is no sample: the statistics stay those of the sampled rows.
  void record(bool sampled) {
    if (sampled) stats_.add(p_);
    if (job_.sink) job_.sink->row(rows_.fill(p_, c_ ? &*c_ : nullptr));
    ++r_.rows;
  }

  const ScenarioJob job_;
  const Scenario& s_;
  const Layout layout_;
  std::vector<Change> pending_;  // the scenario's changes still to act
  const long total_;             // steps planned
  RowBuilder rows_;
  Plant p_;
  std::optional<Controller> c_;
  RunResult r_;
  Stats stats_;
  std::vector<LogEntry> log_;  // the changes of the last piece, when events are streamed
  bool stopped_ = false;       // tripped or failed
};

}  // namespace

void run_scenarios_together(const NextScenario& next, const ScenarioEnded& ended, std::size_t lanes,
                            const PlantBatch& batch) {
  if (lanes == 0) throw std::invalid_argument("run_scenarios_together: 0 lanes; 1 or more");
  std::vector<std::unique_ptr<LaneRun>> lane(lanes);
  // How a lane's run ended: finished (error null) or stopped by error. The
  // lane is free before ended() hears of it.
  const auto end = [&](std::size_t i, std::exception_ptr error) {
    const std::unique_ptr<LaneRun> run = std::move(lane[i]);
    if (error) {
      ended(i, nullptr, error);
      return;
    }
    const RunResult* result = nullptr;
    try {
      result = &run->finish();
    } catch (...) {
      error = std::current_exception();
    }
    ended(i, result, error);
  };
  std::vector<Run> pieces;
  std::vector<std::size_t> stepping;  // the lanes of pieces
  for (bool more = true;;) {
    for (std::size_t i = 0; i < lanes && more; ++i) {
      while (!lane[i] && more) {
        ScenarioJob job;
        more = next(i, job);
        if (!more) break;
        std::exception_ptr error;
        try {
          lane[i] = std::make_unique<LaneRun>(job);
        } catch (...) {
          error = std::current_exception();
        }
        if (error || !lane[i]->going()) end(i, error);
      }
    }
    long n = 0;
    stepping.clear();
    for (std::size_t i = 0; i < lanes; ++i) {
      if (!lane[i]) continue;
      const long to_stop = lane[i]->to_stop();
      n = stepping.empty() ? to_stop : std::min(n, to_stop);
      stepping.push_back(i);
    }
    if (stepping.empty()) return;  // no more scenarios, every run ended
    // Every lane steps to the nearest stop of any: the batch stays full.
    pieces.clear();
    for (std::size_t i : stepping) pieces.push_back(lane[i]->piece(n));
    std::vector<StepReport> reports;
    std::exception_ptr refused;  // a change the step loop refused: it stops every run of the batch
    try {
      reports = advance_together(pieces, batch);
    } catch (...) {
      refused = std::current_exception();
    }
    for (std::size_t k = 0; k < stepping.size(); ++k) {
      const std::size_t i = stepping[k];
      std::exception_ptr error = refused;
      if (!error) {
        try {
          lane[i]->after(reports[k]);
        } catch (...) {
          error = std::current_exception();
        }
      }
      if (error || !lane[i]->going()) end(i, error);
    }
  }
}

RunResult run_scenario(const Scenario& s, SampleSink* sink, const Progress& progress,
                       const EventStream& events) {
  bool given = false;
  RunResult result;
  std::exception_ptr error;
  run_scenarios_together(
      [&](std::size_t, ScenarioJob& job) {
        if (given) return false;
        given = true;
        job = ScenarioJob{&s, sink, progress, events};
        return true;
      },
      [&](std::size_t, const RunResult* r, std::exception_ptr e) {
        if (r) result = *r;
        error = e;
      },
      1, PlantBatch(BatchCode::portable));  // one plant: its own step, as advance takes it
  if (error) std::rethrow_exception(error);
  return result;
}

}  // namespace plantsim
