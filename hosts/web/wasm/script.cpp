#include "script.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <optional>
#include <vector>

#include "plantsim/number_or_key.h"
#include "plantsim/scenario_input.h"

namespace console {

namespace {

void append_bits(std::string& out, double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  char buf[20];
  std::snprintf(buf, sizeof buf, " %016" PRIx64, u);
  out += buf;
}

template <class Array>
void append_all(std::string& out, const char* label, const Array& a) {
  out += label;
  for (int k = 1; k <= Array::size; ++k) append_bits(out, a[k]);
  out += '\n';
}

void print(const Session& s, std::string& out) {
  const plantsim::Plant& p = s.live.plant();
  out += "steps " + std::to_string(s.live.steps()) + "\ntime";
  append_bits(out, p.time());
  out += '\n';
  append_all(out, "meas", p.meas());
  append_all(out, "mv", p.mv());
  append_all(out, "state", p.state());
  const plantsim::TripStatus& t = p.trip();
  out += "trip " + std::to_string(t.tripped) + " " + std::to_string(t.first_limit());
  append_bits(out, t.first_time);
  out += '\n';
}

// The script's lines. A line ends at LF, or CR LF; a CR anywhere else or a
// NUL is refused rather than silently cutting a command off.
std::vector<std::string> lines_of(const std::string& script) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    const std::string where = "script line " + std::to_string(lines.size());
    if (c == '\0') throw std::invalid_argument(where + ": a NUL character; a script is text");
    if (c == '\r' && (i + 1 == script.size() || script[i + 1] != '\n'))
      throw std::invalid_argument(where + ": a carriage return that does not end the line");
    if (c == '\r') continue;
    if (c == '\n') lines.emplace_back();
    else lines.back() += c;
  }
  return lines;
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::string w;
  for (char c : line + ' ') {
    if (c != ' ' && c != '\t') {
      w += c;
    } else if (!w.empty()) {
      words.push_back(w);
      w.clear();
    }
  }
  return words;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Numbers are read here rather than by a stream: the C++ libraries of the
// native and the WebAssembly builds read "0x10", "1e3" or "10abc"
// differently. A whole number is a sign and decimal digits.
// 64 bits: long is 32 in WebAssembly.
std::int64_t whole_word(const std::string& w, const char* what, std::int64_t lo, std::int64_t hi) {
  size_t i = (w[0] == '-' || w[0] == '+') ? 1 : 0;
  const bool digits = i < w.size() && w.size() - i <= 12 &&
                      std::all_of(w.begin() + long(i), w.end(), is_digit);
  std::int64_t v = 0;
  for (; digits && i < w.size(); ++i) v = v * 10 + (w[i] - '0');
  if (w[0] == '-') v = -v;
  if (!digits || v < lo || v > hi)
    throw std::invalid_argument(std::string(what) + " '" + w + "' must be a whole number from " +
                                std::to_string(lo) + " to " + std::to_string(hi));
  return v;
}

// A real number: decimal digits with an optional sign, fraction and
// exponent; no hexadecimal, inf or nan (the library's decimal_number, the
// same double in both builds).
double real_word(const std::string& w, const char* what) {
  const std::optional<double> v = plantsim::decimal_number(w);
  if (!v) throw std::invalid_argument(std::string(what) + " '" + w + "' must be a finite decimal number");
  return *v;
}

// A fault, loop, valve or setpoint by its number or its key, by the
// library's lookup; what: the word the message starts with.
int entry_word(const std::string& w, plantsim::NameTable table, const char* what) {
  try {
    return plantsim::number_or_key(table, w);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(std::string(what) + " " + e.what());
  }
}

// One line per entry: step, source, kind, item, and the bits of the time,
// the old and the new value.
void print_log(const Session& s, std::string& out) {
  for (const plantsim::LogEntry& e : s.live.log()) {
    out += "log " + std::to_string(e.step) + " " + e.source + " " +
           plantsim::change_kind_name(e.kind) + " " + std::to_string(e.item);
    append_bits(out, e.time_h);
    append_bits(out, e.old_value);
    append_bits(out, e.new_value);
    out += '\n';
  }
}

void report(const plantsim::StepReport& r, std::string& out) {
  if (r.failed_now)  // the model cannot go on: no step until a reset, as after a trip
    out += "failed after " + std::to_string(r.steps) + " steps: meas " + std::to_string(r.failed_meas) +
           " is not finite\n";
  else if (r.tripped_now)
    out += "tripped after " + std::to_string(r.steps) + " steps\n";
}

}  // namespace

std::string run_script(Session& s, const std::string& script) {
  std::string out;
  std::string kept;  // the last snapshot document
  bool header_written = false;
  const std::vector<std::string> lines = lines_of(script);
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string number = std::to_string(n + 1);
    const std::vector<std::string> w = words_of(lines[n]);
    if (w.empty() || w[0][0] == '#') continue;
    const std::string& cmd = w[0];
    auto need = [&](size_t count, const char* what) {
      if (w.size() != count + 1)
        throw std::invalid_argument("script line " + number + ": '" + cmd + "' takes " +
                                    std::to_string(count) + " numbers" + what);
    };
    try {
      const auto which = [&](plantsim::NameTable table, const char* what) { return entry_word(w[1], table, what); };
      const auto on = [&] { return whole_word(w[2], "on/off", 0, 1) != 0; };
      const char* src = kScriptSource;
      if (cmd == "start") need(0, ""), start(s);
      else if (cmd == "seed") need(1, " (SEED)"), set_seed(s, double(whole_word(w[1], "seed", 1, plantsim::kSeedMax)));
      else if (cmd == "controller") need(1, " (SETTINGS)"), set_controller(s, w[1]);
      else if (cmd == "step") need(1, " (STEPS)"), report(step(s, long(whole_word(w[1], "step count", 0, 1 << 30))), out);
      else if (cmd == "fault") need(2, " (FLAG 0|1)"), change(s, plantsim::ChangeKind::fault, which(plantsim::NameTable::disturbance, "fault"), on(), src);
      else if (cmd == "manual") need(2, " (LOOP 0|1)"), change(s, plantsim::ChangeKind::loop_mode, which(plantsim::NameTable::loop, "loop"), on(), src);
      else if (cmd == "valve") need(2, " (VALVE PERCENT)"), change(s, plantsim::ChangeKind::valve, which(plantsim::NameTable::valve, "valve"), real_word(w[2], "percent"), src);
      else if (cmd == "setpoint")
        need(2, " (SETPOINT VALUE)"), change(s, plantsim::ChangeKind::setpoint, which(plantsim::NameTable::setpoint, "setpoint"), real_word(w[2], "value"), src);
      else if (cmd == "intensity")
        need(2, " (FLAG SIZE)"), set_intensity(s, which(plantsim::NameTable::disturbance, "fault"), real_word(w[2], "size"));
      else if (cmd == "noise")
        need(2, " (MEAS_SCALE ANALYZER_SCALE)"), set_noise(s, real_word(w[1], "meas scale"), real_word(w[2], "analyzer scale"));
      else if (cmd == "ack")
        need(1, " (ALARM)"), acknowledge(s, int(whole_word(w[1], "alarm", 1, plantsim::kAlarmCount)), src);
      else if (cmd == "snapshot") need(0, ""), kept = snapshot_text(s);
      else if (cmd == "restore") need(0, ""), restore_text(s, kept);
      else if (cmd == "log") need(0, ""), print_log(s, out);
      else if (cmd == "events") need(0, ""), out += plantsim::events_csv(events(s));
      else if (cmd == "print") need(0, ""), print(s, out);
      else if (cmd == "csv") {
        need(0, "");
        if (!header_written) out += csv_header(), header_written = true;
        append_csv_row(s, out);
      } else {
        throw std::invalid_argument("unknown command; allowed are start, seed, controller, step, fault, "
                                    "manual, valve, setpoint, intensity, noise, ack, snapshot, restore, "
                                    "print, log, events, csv");
      }
    } catch (const std::exception& e) {
      const std::string what = e.what();
      if (what.rfind("script line", 0) == 0) throw;
      throw std::invalid_argument("script line " + number + " (" + cmd + "): " + what);
    }
  }
  return out;
}

}  // namespace console
