#include "session.h"

#include <cmath>
#include <stdexcept>


namespace console {

Session::Session() : params(plantsim::default_controller_params()), control{} { start(*this); }

void start(Session& s) {
  s.plant.start();
  s.params = plantsim::default_controller_params();
  s.control = plantsim::ControllerState{};
  plantsim::controller_start(s.params, s.control, s.plant.time(), s.plant.meas().data(),
                             s.plant.mv().data());
  s.steps = 0;
  s.rows.clear();
}

void reset(Session& s, double seed) {
  plantsim::Plant probe;  // the plant's own check of the seed, before anything changes
  probe.set_seed(seed);
  start(s);
  s.plant.set_seed(seed);
}

long run(Session& s, long n) {
  if (n < 0)
    throw std::invalid_argument("step count " + std::to_string(n) + " is negative: 0 or more");
  const bool tripped_before = s.plant.trip().tripped;
  for (long k = 0; k < n; ++k) {
    s.plant.step(1);
    plantsim::controller_update(s.params, s.control, s.plant.time(), s.plant.meas().data(),
                                s.plant.mv().data());
    ++s.steps;
    if (!tripped_before && s.plant.trip().tripped) return k + 1;
  }
  return n;
}

void set_valve(Session& s, int valve, double percent) {
  const int loop = plantsim::loop_of_valve(valve);  // range check with the library's message
  if (loop != 0 && !plantsim::is_manual(s.control, loop))
    throw std::invalid_argument("valve " + std::to_string(valve) + " is written by loop " +
                                std::to_string(loop) + " (" + plantsim::loop_name(loop).key +
                                ") in automatic: put the loop in manual first");
  if (!(percent >= 0 && percent <= 100))
    throw std::invalid_argument("valve " + std::to_string(valve) + " command " +
                                std::to_string(percent) + " is not a percentage from 0 to 100");
  s.plant.set_mv(valve, percent);
}

namespace {

std::string element(long i) { return "snapshot element " + std::to_string(i + 1); }

}  // namespace

void snapshot(const Session& s, double* out) {
  const plantsim::PlantSnapshot p = s.plant.snapshot();
  *out++ = kSnapshotFormat;
  *out++ = double(s.steps);
  *out++ = p.time_h;
  out = put(out, p.state);
  out = put(out, p.meas);
  out = put(out, p.mv);
  out = put(out, p.packed);
  plantsim::pack_controller(s.params, s.control, out);
  out += plantsim::kControllerPackedCount;
  *out++ = p.trip.tripped ? 1.0 : 0.0;
  *out++ = p.trip.first_time;
  *out++ = double(p.trip.first_limits);
}

void restore(Session& s, const double* in, long count) {
  if (count != kSnapshotCount)
    throw std::invalid_argument("snapshot of " + std::to_string(count) +
                                " values: a console snapshot has exactly " +
                                std::to_string(kSnapshotCount));
  for (long i = 0; i < count; ++i)
    if (!std::isfinite(in[i])) throw std::invalid_argument(element(i) + " is not a finite number");
  if (in[0] != kSnapshotFormat)
    throw std::invalid_argument(element(0) + " (format) is not 1: not a console snapshot");
  const double steps = in[1];
  if (!(steps >= 0 && steps <= 9007199254740992.0) || steps != std::trunc(steps))
    throw std::invalid_argument(element(1) + " (step count) is not a whole number >= 0");
  const long trip_at = count - kTripValues;
  if (in[trip_at] != 0.0 && in[trip_at] != 1.0)
    throw std::invalid_argument(element(trip_at) + " (tripped) is neither 0 nor 1");
  const double limits = in[trip_at + 2];
  if (!(limits >= 0 && limits < 256) || limits != std::trunc(limits))
    throw std::invalid_argument(element(trip_at + 2) + " (first limits) is not a whole number 0..255");

  // Everything into copies first: a bad controller block leaves s alone.
  plantsim::ControllerParams params{};
  plantsim::ControllerState control{};
  const double* c = in + 3 + plantsim::kStateCount + plantsim::kMeasCount + plantsim::kValveCount +
                    plantsim::kPackedCount;
  plantsim::unpack_controller(params, control, c);

  plantsim::PlantSnapshot plant;
  const double* p = in + 2;
  plant.time_h = *p++;
  for (int k = 1; k <= plantsim::kStateCount; ++k) plant.state[k] = *p++;
  for (int k = 1; k <= plantsim::kMeasCount; ++k) plant.meas[k] = *p++;
  for (int k = 1; k <= plantsim::kValveCount; ++k) plant.mv[k] = *p++;
  for (int k = 1; k <= plantsim::kPackedCount; ++k) plant.packed[k] = *p++;
  plant.trip.tripped = in[trip_at] == 1.0;
  plant.trip.first_time = in[trip_at + 1];
  plant.trip.first_limits = std::uint32_t(limits);
  s.plant.restore(plant);
  s.params = params;
  s.control = control;
  s.steps = std::int64_t(steps);
  s.rows.clear();
}

long whole(double v, const char* what, long lo, long hi) {
  if (!(v >= double(lo) && v <= double(hi)))
    throw std::invalid_argument(std::string(what) + " must be a number from " + std::to_string(lo) +
                                " to " + std::to_string(hi));
  return long(std::trunc(v));
}

std::string csv_header() {
  std::string h = "time_h";
  for (int k = 1; k <= plantsim::kMeasCount; ++k) h += ",meas_" + std::to_string(k);
  for (int k = 1; k <= plantsim::kValveCount; ++k) h += ",mv_" + std::to_string(k);
  return h + '\n';
}

namespace {

void append_row(const double* row, std::string& out) {
  for (int i = 0; i < kCsvWidth; ++i) {
    if (i) out += ',';
    append_number(out, row[i]);
  }
  out += '\n';
}

void present_row(const Session& s, double* row) {
  *row++ = s.plant.time();
  row = put(row, s.plant.meas());
  put(row, s.plant.mv());
}

}  // namespace

void append_csv_row(const Session& s, std::string& out) {
  double row[kCsvWidth];
  present_row(s, row);
  append_row(row, out);
}

void record_row(Session& s) {
  s.rows.resize(s.rows.size() + kCsvWidth);
  present_row(s, s.rows.data() + s.rows.size() - kCsvWidth);
}

std::string csv_text(const Session& s) {
  std::string out = csv_header();
  for (std::size_t i = 0; i < s.rows.size(); i += kCsvWidth) append_row(s.rows.data() + i, out);
  return out;
}

}  // namespace console
