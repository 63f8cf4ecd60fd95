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
  out += "steps " + std::to_string(s.steps) + "\ntime";
  append_bits(out, s.plant.time());
  out += '\n';
  append_all(out, "meas", s.plant.meas());
  append_all(out, "mv", s.plant.mv());
  append_all(out, "state", s.plant.state());
  const plantsim::TripStatus& t = s.plant.trip();
  out += "trip " + std::to_string(t.tripped) + " " + std::to_string(t.first_limit());
  append_bits(out, t.first_time);
  out += '\n';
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
      if (cmd == "start") need(0), start(s);
      else if (cmd == "seed") need(1), s.plant.set_seed(a);
      else if (cmd == "step") need(1), run(s, whole(a, "step count", 0, 1L << 30));
      else if (cmd == "fault") need(2), s.plant.set_disturbance(k("fault"), b != 0);
      else if (cmd == "manual") need(2), plantsim::set_manual(s.params, s.control, k("loop"), b != 0);
      else if (cmd == "valve") need(2), set_valve(s, k("valve"), b);
      else if (cmd == "setpoint") need(2), plantsim::set_setpoint(s.params, s.control, k("setpoint"), b);
      else if (cmd == "snapshot") need(0), kept.resize(kSnapshotCount), snapshot(s, kept.data());
      else if (cmd == "restore") need(0), restore(s, kept.data(), long(kept.size()));
      else if (cmd == "print") need(0), print(s, out);
      else if (cmd == "csv") {
        need(0);
        if (!header_written) out += csv_header(), header_written = true;
        append_csv_row(s, out);
      } else {
        throw std::invalid_argument("unknown command; allowed are start, seed, step, fault, "
                                    "manual, valve, setpoint, snapshot, restore, print, csv");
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
