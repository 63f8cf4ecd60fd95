// The one live session a Modbus server serves, with what every connection
// and the pacing thread share: the session under one lock taken in turn,
// how it was started (to start it again on a reset), what clients may do,
// and the recording of the run. A recording that fails (a full disk) stops
// on its own, its unfinished files removed; the plant goes on being served.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plantsim/scenario.h"
#include "plantsim/session.h"
#include "recorder.h"
#include "turn_lock.h"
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
  TurnLock& mutex() { return mutex_; }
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
  // Brings the record's events file up to date with the session's log:
  // called after every call on the session that may log (a call never
  // drops an entry of its own from the log, session.h).
  void note_changes();
  // How many times the session was started again (the pacing thread's clock restarts).
  std::uint64_t starts() const { return starts_; }
  // Ends the recording (files completed and renamed); further steps are not
  // recorded. False when the recording failed, now or before.
  bool finish_record();
  // Why the recording stopped before its end, what it did with its files
  // and what goes on; empty while it runs well (or without --record).
  const std::string& record_failure() const { return record_failure_; }

 private:
  void start_session();
  // Runs one call of the recorder; when it throws, the recording stops.
  template <class Call>
  void record(Call call);
  void stop_record(const std::string& why);

  ServeConfig config_;
  TurnLock mutex_;
  Session session_;
  std::unique_ptr<Recorder> recorder_;
  std::int64_t logged_ = 0;  // log entries of this start already in the record (Session::log_count)
  std::uint64_t starts_ = 0;
  std::uint64_t last_advance_steps_ = 0;  // steps, of the last advance since the start
  std::string record_failure_;
  std::uint64_t failures_ = 0;
  std::string last_failure_;

  void note_failure();
};

// The session's options and the scheduled changes of a scenario.
SessionOptions session_options(const Scenario& s);
void schedule_scenario(Session& session, const Scenario& s);

}  // namespace plantsim::modbus
