// The one live session a Modbus server serves, with what every connection
// and the pacing thread share: the session under one mutex, how it was
// started (to start it again on a reset), what clients may do, and the
// recording of the run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "plantsim/scenario.h"
#include "plantsim/session.h"
#include "recorder.h"
#include "words.h"

namespace plantsim::modbus {

// How the served session runs and what clients may change.
struct ServeConfig {
  Scenario scenario;            // seed, open or closed loop, plant options, scheduled changes, recording groups and sample_s
  bool lockstep = false;        // true: the plant steps only when a client writes the advance register
  bool read_only = false;       // true: every write is refused
  WordOrder word_order = WordOrder::abcd;  // of 32- and 64-bit values
  long max_advance = 65535;     // steps, most one advance write may ask for (the register's range)
};

class LivePlant {
 public:
  // Starts the session from the scenario; recorder may be null.
  LivePlant(const ServeConfig& config, std::unique_ptr<Recorder> recorder);
  ~LivePlant();

  const ServeConfig& config() const { return config_; }

  // Everything below is called with mutex() held.
  std::mutex& mutex() { return mutex_; }
  Session& session() { return session_; }
  // Up to n steps under the trip rule, each recorded; returns the steps
  // taken. A step that leaves a reading non-finite ends them: the plant
  // stands (failed) until a reset, which is said on stderr and in the record.
  long take_steps(long n);
  // The steps the last advance took (0 before the first since the start).
  void note_advance(long steps) { last_advance_steps_ = std::uint64_t(steps); }
  std::uint64_t last_advance_steps() const { return last_advance_steps_; }
  // How many times the plant has failed since the server started.
  std::uint64_t failures() const { return failures_; }
  // What failed last, for the server's exit ("" when nothing has).
  const std::string& last_failure() const { return last_failure_; }
  // A refused write, into the record's events file.
  void note_refused(const Event& e);
  // An error the server met in a thread of its own, on stderr; the server goes on.
  void report_error(const std::string& what);
  // Back to the scenario's start, the reset noted in the record with its source.
  void restart(const std::string& source);
  // Brings the record's event log up to date with the session's log.
  void note_changes();
  // How many times the session was started again (the pacing thread's clock restarts).
  std::uint64_t starts() const { return starts_; }
  // Ends the recording (files completed and renamed); further steps are not recorded.
  void finish_record();

 private:
  void start_session();

  ServeConfig config_;
  std::mutex mutex_;
  Session session_;
  std::unique_ptr<Recorder> recorder_;
  std::size_t logged_ = 0;  // entries of session_.log() already in the record
  std::uint64_t starts_ = 0;
  std::uint64_t last_advance_steps_ = 0;  // steps, of the last advance since the start
  std::uint64_t failures_ = 0;
  std::string last_failure_;

  void note_failure();
};

// The session's options and the scheduled changes of a scenario.
SessionOptions session_options(const Scenario& s);
void schedule_scenario(Session& session, const Scenario& s);

}  // namespace plantsim::modbus
