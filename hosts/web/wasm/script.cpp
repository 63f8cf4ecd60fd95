#include "script.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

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
  if (r.tripped_now) out += "tripped after " + std::to_string(r.steps) + " steps\n";
}

}  // namespace

std::string run_script(Session& s, const std::string& script) {
  std::istringstream lines(script);
  std::string line, out;
  std::vector<double> kept;
  bool header_written = false;
  for (int number = 1; std::getline(lines, line); ++number) {
    std::istringstream words(line);
    std::string cmd;
    if (!(words >> cmd) || cmd[0] == '#') continue;
    double a = 0, b = 0;
    const int args = (words >> a) ? ((words >> b) ? 2 : 1) : 0;
    auto need = [&](int n) {
      if (args != n)
        throw std::invalid_argument("script line " + std::to_string(number) + ": '" + cmd +
                                    "' takes " + std::to_string(n) + " numbers");
    };
    try {
      // Numbers that name a fault, loop, valve or setpoint; the library
      // checks their range.
      const auto k = [&](const char* what) { return int(whole(a, what, -1, 99)); };
      const char* src = kScriptSource;
      if (cmd == "start") need(0), start(s);
      else if (cmd == "seed") need(1), set_seed(s, a);
      else if (cmd == "step") need(1), report(s.live.step(whole(a, "step count", 0, 1L << 30)), out);
      else if (cmd == "fault") need(2), s.live.set_fault(k("fault"), b != 0, src);
      else if (cmd == "manual") need(2), s.live.set_loop_mode(k("loop"), b != 0, src);
      else if (cmd == "valve") need(2), s.live.set_valve(k("valve"), b, src);
      else if (cmd == "setpoint") need(2), s.live.set_setpoint(k("setpoint"), b, src);
      else if (cmd == "snapshot") need(0), kept.resize(size_t(snapshot_count(s))), snapshot(s, kept.data());
      else if (cmd == "restore") need(0), restore(s, kept.data(), long(kept.size()));
      else if (cmd == "log") need(0), print_log(s, out);
      else if (cmd == "print") need(0), print(s, out);
      else if (cmd == "csv") {
        need(0);
        if (!header_written) out += csv_header(), header_written = true;
        append_csv_row(s, out);
      } else {
        throw std::invalid_argument("unknown command; allowed are start, seed, step, fault, "
                                    "manual, valve, setpoint, snapshot, restore, print, log, csv");
      }
    } catch (const std::exception& e) {
      const std::string what = e.what();
      if (what.rfind("script line", 0) == 0) throw;
      throw std::invalid_argument("script line " + std::to_string(number) + " (" + cmd +
                                  "): " + what);
    }
  }
  return out;
}

}  // namespace console
