// One console session: a plant, its base controller and what the console
// records of them. The page, the command scripts and the tests all drive a
// plant through this one type, so a run in the browser and a native run of
// the same commands execute the same code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "number_text.h"
#include "plantsim/control.h"
#include "plantsim/plant.h"

namespace console {

// Snapshot layout, in doubles: a format number, the session's step count,
// the plant's time, state, measurements, valve commands and packed state,
// the controller's packed situation and the plant's trip status.
constexpr int kSnapshotFormat = 1;
constexpr int kTripValues = 3;  // tripped, first_time, first_limits
constexpr int kSnapshotCount = 3 + plantsim::kStateCount + plantsim::kMeasCount +
                               plantsim::kValveCount + plantsim::kPackedCount +
                               plantsim::kControllerPackedCount + kTripValues;

struct Session {
  plantsim::Plant plant;               // the plant, stepped one second at a time
  plantsim::ControllerParams params;   // setpoints and tuning of the base controller
  plantsim::ControllerState control;   // running state of the base controller
  std::int64_t steps = 0;              // plant steps since the last start
  std::vector<double> rows;            // recorded CSV rows, kCsvWidth values each

  Session();
};

constexpr int kCsvWidth = 1 + plantsim::kMeasCount + plantsim::kValveCount;  // time, meas, mv

// Base case at time 0 with the controller started on it (bumpless).
void start(Session& s);
// start with the generator's seed set to `seed` (Plant::set_seed); a seed
// it refuses throws std::invalid_argument and leaves the session alone.
void reset(Session& s, double seed);

// Up to n (>= 0) closed-loop steps: a plant step, then a controller update.
// Stops early after the step in which the plant first trips. Returns the
// steps taken.
long run(Session& s, long n);

// A valve command by hand, 0 to 100 percent. Throws std::invalid_argument
// when an automatic loop writes that valve (its loop must be put in manual
// first) or the command is outside 0..100.
void set_valve(Session& s, int valve, double percent);

// Snapshot and restore of the whole session (kSnapshotCount doubles).
// restore checks every value and throws std::invalid_argument naming the
// first bad element; on a throw the session is unchanged.
void snapshot(const Session& s, double* out);
void restore(Session& s, const double* in, long count);

// The console's CSV: the same columns and number text as a run file.
// record_row keeps the present instant's row as numbers (formatting them
// costs more than the plant steps between rows); csv_text formats the
// header and every kept row.
std::string csv_header();
void append_csv_row(const Session& s, std::string& out);
void record_row(Session& s);
std::string csv_text(const Session& s);
// The elements 1..size of one of the library's arrays into out; returns the
// place after the last.
template <class Array>
double* put(double* out, const Array& a) {
  for (int k = 1; k <= Array::size; ++k) *out++ = a[k];
  return out;
}

// A whole number from a double (a script or a JavaScript number), by
// truncation toward zero; throws std::invalid_argument naming `what` when
// it is not finite or lies outside lo..hi.
long whole(double v, const char* what, long lo, long hi);


}  // namespace console
