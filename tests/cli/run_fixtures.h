// Helpers of the run and dataset tests: a sink that keeps every row, a
// scratch folder, and a plain CSV reader.
#pragma once

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plantsim/run.h"

namespace plantsim::testing {

class MemorySink : public SampleSink {
 public:
  void begin(const Layout& l) override { layout = l; }
  void row(const double* v) override { rows.emplace_back(v, v + layout.width()); }
  void end() override {}
  Layout layout;
  std::vector<std::vector<double>> rows;
};

// A fresh, empty folder under the build tree, named after the test.
inline std::filesystem::path scratch(const std::string& name) {
  const std::filesystem::path p = std::filesystem::current_path() / "scratch" / name;
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Header and numeric rows of a CSV file; every number read with from_chars.
struct Csv {
  std::vector<std::string> header;
  std::vector<std::vector<double>> rows;
};

inline Csv read_csv(const std::filesystem::path& p) {
  Csv c;
  std::istringstream in(read_all(p));
  std::string line;
  std::getline(in, line);
  std::istringstream h(line);
  for (std::string cell; std::getline(h, cell, ',');) c.header.push_back(cell);
  while (std::getline(in, line)) {
    std::vector<double> row;
    const char* s = line.data();
    const char* end = s + line.size();
    while (s < end) {
      double v = 0;
      s = std::from_chars(s, end, v).ptr;
      row.push_back(v);
      if (s < end && *s == ',') ++s;
    }
    c.rows.push_back(row);
  }
  return c;
}

}  // namespace plantsim::testing
