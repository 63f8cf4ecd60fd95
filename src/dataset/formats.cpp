// The three run-file formats and the metadata they all carry.
#include <cmath>
#include <limits>
#include <stdexcept>

#include "text/events_json.h"
#include "text/run_json.h"
#include "writers.h"

namespace plantsim {

// Gives each run-file format its name and extension, and turns one run's metadata into two shapes.
// One is a flat list of named numbers, the other a JSON text. The HDF5 writer stores both as root
// attributes when it finishes a file, while the grid code uses the names and extensions for its
// input, file names and identity text.
const char* format_name(Format f) {
  switch (f) {
    case Format::csv: return "csv";
    case Format::hdf5: return "hdf5";
    case Format::mat: return "mat";
  }
  return "";
}

const char* format_extension(Format f) {
  switch (f) {
    case Format::csv: return ".csv";
    case Format::hdf5: return ".h5";
    case Format::mat: return ".mat";
  }
  return "";
}

// Matches against format_name, so the two cannot disagree, but a new format must also join this
// list. The match is exact: "CSV" throws.
Format format_from_name(const std::string& name) {
  for (Format f : {Format::csv, Format::hdf5, Format::mat})
    if (name == format_name(f)) return f;
  throw std::invalid_argument("unknown format '" + name + "'; allowed: csv, hdf5, mat");
}

// Values that do not apply to the run are NaN, so the names stay the same apart from the trip
// entries. An entry flagged whole must never be NaN, because the HDF5 writer casts it to a 64-bit
// integer; noise_seed is therefore not flagged.
std::vector<MetaValue> meta_numbers(const RunMeta& m) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  const RunResult& r = m.result;
  std::vector<MetaValue> v = {
      {"run_id", double(m.run_id), true},
      {"fault", double(m.fault), true},
      {"onset_h", m.fault ? m.onset_h : none, false},
      {"seed", double(m.seed), true},
      {"setpoint_value", m.has_setpoint ? m.setpoint_value : none, false},
      {"setpoint_time_h", m.has_setpoint ? m.setpoint_time_h : none, false},
      {"hours", m.hours, false},
      {"sample_s", double(m.sample_s), true},
      {"closed_loop", m.closed_loop ? 1.0 : 0.0, true},
      {"intensity", m.fault ? m.options.intensity[m.fault] : none, false},
      {"meas_noise_scale", m.options.meas_noise_scale, false},
      {"analyzer_noise_scale", m.options.analyzer_noise_scale, false},
      {"split_streams", m.options.streams == RandomStreams::split ? 1.0 : 0.0, true},
      {"noise_seed", m.options.streams == RandomStreams::split ? double(m.options.noise_seed) : none, false},
      {"hours_run", r.hours, false},
      {"rows", double(r.rows), true},
      {"tripped", r.tripped ? 1.0 : 0.0, true},
      {"trip_time_h", r.tripped ? r.trip_time_h : none, false},
      {"limit_number", double(r.limit), true},
      {"layout", double(kRunFileLayout), true},
  };
  // Only a run that tripped has a trip row: every other run's files keep their values.
  if (r.tripped) {
    v.push_back({"trip_row", double(r.trip_row), true});
    v.push_back({"limit_threshold", limit(r.limit).threshold, false});
    v.push_back({"trip_value", r.trip_value, false});
  }
  return v;
}

std::string run_metadata_json(const RunMeta& m, bool with_columns) {
  const RunResult& r = m.result;
  // A result seed of 0 falls back to the metadata's: 0 and 7 give 7.
  Json j = run_metadata_value(m.scenario, r, r.seed ? r.seed : m.seed, false);
  if (!m.history.empty()) {  // only a live run has one: every other run's files keep their bytes
    Json& history = j["history"] = Json::array();
    for (const auto& [e, row] : m.history) history.push_back(event_value(e, row));
    // A dropped count appears only when nonzero, and only beside a non-empty history.
    if (m.history_dropped) j["history_dropped"] = m.history_dropped;
  }
  if (with_columns) j["columns"] = columns_value(make_layout(m.scenario.record, m.scenario.closed_loop));
  return json_text(j) + "\n";
}

}  // namespace plantsim
