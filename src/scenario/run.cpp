// The run loop: events at whole step indices, the controller after every
// step, a row every sample_s steps, a stop at the first trip.
#include "plantsim/run.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "plantsim/control.h"
#include "plantsim/plant.h"

namespace plantsim {

namespace {

// A flag or setpoint change at a step index: applied after that many steps,
// before the next one.
struct Event {
  long step;     // step index (scenario.h)
  int order;     // position in the scenario's lists: ties keep the file's order
  int flag;      // 1..20, or 0 for a setpoint change
  bool on;       // flag value
  int setpoint;  // setpoint number when flag is 0
  double value;  // new setpoint value
};

std::vector<Event> schedule(const Scenario& s) {
  std::vector<Event> ev;
  int order = 0;
  for (const FaultChange& f : s.faults) {
    ev.push_back({step_index(f.onset_h), order++, f.flag, true, 0, 0});
    if (f.end_h) ev.push_back({step_index(*f.end_h), order++, f.flag, false, 0, 0});
  }
  for (const SetpointChange& c : s.setpoints)
    ev.push_back({step_index(c.time_h), order++, 0, false, setpoint_number(c.key), c.value});
  std::stable_sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) {
    return a.step != b.step ? a.step < b.step : a.order < b.order;
  });
  return ev;
}

// Fills one flat row from the plant (and controller) as they are now.
class RowBuilder {
 public:
  explicit RowBuilder(const Layout& layout) : layout_(layout), row_(size_t(layout.width())) {}

  const double* fill(const Plant& p, const Controller* c) {
    row_[0] = p.time();
    for (const GroupLayout& g : layout_.groups) {
      double* out = row_.data() + g.offset;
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
      }
    }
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
    r.rows = rows_;
  }

 private:
  std::array<MeasStats, kContinuousMeas + 1> stats_{};
  std::array<double, kContinuousMeas + 1> sum_{};
  long rows_ = 0;
};

}  // namespace

long planned_rows(const Scenario& s) { return 1 + step_index(s.hours) / s.sample_s; }

RunResult run_scenario(const Scenario& s, SampleSink* sink, const Progress& progress) {
  check_scenario(s);
  const Layout layout = make_layout(s.record, s.closed_loop);
  const std::vector<Event> events = schedule(s);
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
    c.emplace();
    c->start(p);
  }

  RowBuilder rows(layout);
  Stats stats;
  if (sink) sink->begin(layout);
  auto record = [&] {
    stats.add(p);
    if (sink) sink->row(rows.fill(p, c ? &*c : nullptr));
  };
  record();

  size_t next = 0;
  for (long n = 0; n < total; ++n) {
    for (; next < events.size() && events[next].step <= n; ++next) {
      const Event& e = events[next];
      if (e.flag)
        p.set_disturbance(e.flag, e.on);
      else
        c->set_setpoint(e.setpoint, e.value);
    }
    p.step(1);
    if (c) c->update(p);
    r.steps = n + 1;
    if (p.trip().tripped) break;
    if (r.steps % s.sample_s == 0) record();
    if (progress && r.steps % 60 == 0) progress(r.steps, total);
  }
  if (sink) sink->end();

  r.hours = p.time();
  const TripStatus& t = p.trip();
  r.tripped = t.tripped;
  r.trip_time_h = t.tripped ? t.first_time : 0;
  r.limit = t.tripped ? t.first_limit() : 0;
  stats.finish(r);
  return r;
}

}  // namespace plantsim
