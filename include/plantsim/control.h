// The base controller of the plant: a decentralized multiloop design that
// holds the plant at its operating point, under every disturbance, for days.
//
//   plantsim::Plant p;                         // base case
//   plantsim::Controller c;                    // the tuned base design
//   c.start(p);                                // bumpless, from where p is
//   plantsim::advance(p, &c, 48 * 3600);       // session.h: a plant step, then
//                                              // c.update(p), which writes p.mv()
//   c.set_setpoint(plantsim::setpoint_number("production"), 20.0);  // m3/h
//
// advance() and Session (session.h) are the one loop of the library: a
// host steps a plant through them, never with a loop of its own.
//
// Parameters and running state are plain data (ControllerParams,
// ControllerState): copy them, keep them, run as many controllers as you
// like on as many threads. controller_update allocates nothing and reads no
// global mutable state; a closed-loop run is reproducible bit for bit.
//
// Every loop is a PI law in velocity form: the output moves by
//   gain * (-(y - y_prev) + sample / reset * (setpoint - y))
// at its sample instants, and is clamped to its limits. A clamped output
// cannot wind up (there is no integral to store), a setpoint change acts
// through the integral term alone (no proportional kick), and a loop that
// returns from manual starts from the output it finds (bumpless).
//
// Loops and setpoints are numbered from 1 like everything in the plant; the
// tables below give their keys, units and descriptions. Calls with a bad
// number throw std::out_of_range, with an unknown key or a non-finite value
// std::invalid_argument; the message says what was given and what is allowed.
#pragma once

#include <cstdint>
#include <string_view>

#include "plantsim/names.h"

namespace plantsim {

class Plant;

constexpr int kControllerLoopCount = 12;  // loops of the base design
constexpr int kControllerMeasCount = kMeasCount;    // measurements the controller reads
constexpr int kControllerValveCount = kValveCount;  // valve commands it writes

// One loop's tuning, setpoint and output limits.
struct LoopParams {
  double setpoint;      // measurement unit of the loop (loop_name(k).unit)
  double gain;          // output unit per measurement unit; sign: output change per rise of error
  double reset_h;       // h, integral (reset) time; > 0
  std::int32_t sample_steps;  // plant steps (1 s each) between sample instants; >= 1
  double out_lo;        // output unit, lowest output
  double out_hi;        // output unit, highest output
  double filter_h;      // h, time constant of the first-order measurement filter; 0: none
};

// Tuning and setpoints of a whole controller.
struct ControllerParams {
  LoopParams loop[kControllerLoopCount];  // one per loop, loop k at [k - 1]
  double feed_1_at_full_index;  // %, feed 1 valve command at production index 100 % and no cut
};

// One loop's running state.
struct LoopState {
  double output;       // output unit, last output the loop wrote
  double last_meas;    // measurement unit, measurement at the last sample instant
  double filtered;     // measurement unit, filtered measurement (equals it when filter_h = 0)
  double last_seen;    // measurement unit, last analyzer value seen (analyzer loops)
  std::int32_t manual; // 1: manual (output held, the caller may write it); 0: automatic
  std::int32_t primed; // 1: output and last_meas are valid; 0: taken from the plant at the next update
};

// Running state of a whole controller.
struct ControllerState {
  LoopState loop[kControllerLoopCount];  // one per loop, loop k at [k - 1]
  std::int64_t steps;   // plant steps from controller_start to the last update
  double start_time_h;  // h, plant time at controller_start
  double last_time_h;   // h, plant time at the last update
  std::int32_t started; // 1 after controller_start
};

// One setpoint of the controller.
struct SetpointName {
  int number;               // 1-based
  const char* key;          // short identifier
  const char* unit;         // engineering unit
  const char* description;  // one line
  int loop;                 // loop whose setpoint it is
  double lo;                // unit, lowest value set_setpoint accepts
  double hi;                // unit, highest value set_setpoint accepts
};

// One loop of the controller.
struct LoopName {
  int number;               // 1-based
  const char* key;          // short identifier
  const char* unit;         // unit of its measurement and setpoint
  const char* output_unit;  // unit of its output
  const char* description;  // one line: what it measures and what it moves
  int meas;                 // measurement it reads (1..41)
  int valve;                // valve it writes (1..12); 0: it moves another loop or a ratio
};

// The tuned base design at the plant's base operating point.
ControllerParams default_controller_params();

// Checks every field of params (finite, reset > 0, sample >= 1, out_lo <=
// out_hi); throws std::invalid_argument naming the field.
void validate_controller_params(const ControllerParams& params);

// Bumpless start at the plant's present operating point: every loop starts
// from the valve commands and measurements it finds, in automatic.
// meas41 and mv12 point to 41 and 12 values (element k at [k - 1]).
void controller_start(const ControllerParams& params, ControllerState& state, double time_h,
                      const double* meas41, const double* mv12);

// After every plant step: at a loop's sample instants, writes the valve
// commands that loop moves; between instants leaves mv12 alone. Valves of
// loops in manual are never written. Throws std::invalid_argument, with
// state and mv12 unchanged, if the controller was not started, time_h is not
// finite or lies before the last update, or a measurement a loop reads (or
// a valve command a loop must take up) is not finite.
void controller_update(const ControllerParams& params, ControllerState& state, double time_h,
                       const double* meas41, double* mv12);

// Setpoints by number (1..setpoint_count()) and key.
int setpoint_count();
const SetpointName& setpoint_name(int k);
int setpoint_number(std::string_view key);
double setpoint(const ControllerParams& params, int k);
// Bumpless: the new setpoint acts through the integral term from the next
// sample instant. value must lie in the setpoint's valid range
// setpoint_name(k).lo..hi (check_setpoint_value).
void set_setpoint(ControllerParams& params, ControllerState& state, int k, double value);
// Throws std::invalid_argument, saying the range and unit, when value is not
// a finite number in setpoint k's valid range (std::out_of_range for a bad k).
void check_setpoint_value(int k, double value);

// Loops by number (1..loop_count()) and key.
int loop_count();
const LoopName& loop_name(int k);
int loop_number(std::string_view key);
// Manual: the loop's output is held where it is (and the caller may write
// its valve); back to automatic it starts from the output it then finds.
void set_manual(const ControllerParams& params, ControllerState& state, int loop, bool manual);
bool is_manual(const ControllerState& state, int loop);
// The loop that writes valve (1..12), or 0 when no loop writes it.
int loop_of_valve(int valve);

// The whole situation of a controller as doubles, for hosts that keep it
// between calls: params, then state. unpack validates (finite values,
// integers where integers are stored, flags 0 or 1, valid params) and throws
// std::invalid_argument naming the element; on a throw the outputs are unchanged.
constexpr int kLoopParamsPacked = 7;  // doubles per LoopParams
constexpr int kLoopStatePacked = 6;   // doubles per LoopState
constexpr int kControllerPackedCount = kControllerLoopCount * kLoopParamsPacked + 1 +
                                       kControllerLoopCount * kLoopStatePacked + 4;
void pack_controller(const ControllerParams& params, const ControllerState& state, double* out);
void unpack_controller(ControllerParams& params, ControllerState& state, const double* in);

// A controller bound to nothing: start it on a plant, update it after each
// step of that plant.
class Controller {
 public:
  Controller();                                    // default_controller_params()
  explicit Controller(const ControllerParams& params);  // validated

  void start(const Plant& plant);  // bumpless, at the plant's time, meas and mv
  void update(Plant& plant);       // after each plant step; writes plant.mv()

  const ControllerParams& params() const { return params_; }
  // New tuning, setpoints or limits while running (validated first; on a
  // throw nothing changes). Velocity form: no bump.
  void set_params(const ControllerParams& params);
  const ControllerState& state() const { return state_; }
  // Takes back tuning and running state kept from params() and state() (a
  // snapshot): both checked as unpack_controller checks them; on a throw
  // nothing changes.
  void restore(const ControllerParams& params, const ControllerState& state);
  double setpoint(int k) const { return plantsim::setpoint(params_, k); }
  void set_setpoint(int k, double value) { plantsim::set_setpoint(params_, state_, k, value); }
  void set_manual(int loop, bool manual) { plantsim::set_manual(params_, state_, loop, manual); }
  bool is_manual(int loop) const { return plantsim::is_manual(state_, loop); }

 private:
  ControllerParams params_;
  ControllerState state_{};
};

}  // namespace plantsim
