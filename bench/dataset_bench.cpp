// Cost of writing run files: one 48-hour closed-loop run with fault 6 from
// 8 h, timed without a file and with each format, on one thread, in
// alternating rounds. Prints the writing cost as a fraction of the run.
//
//   dataset_bench [sample_s=180] [groups=meas,mv] [repetitions=3] [folder=/tmp]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plantsim/dataset.h"

namespace {

using plantsim::Format;

double seconds_of(const plantsim::Scenario& s, const Format* f, const std::string& path) {
  const auto t0 = std::chrono::steady_clock::now();
  if (f) {
    std::unique_ptr<plantsim::RunWriter> w = plantsim::make_writer(*f, path, plantsim::planned_rows(s));
    plantsim::RunMeta m;
    m.result = plantsim::run_scenario(s, w.get());
    w->finish(m);
  } else {
    plantsim::run_scenario(s, nullptr);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  plantsim::Scenario s;
  s.hours = 48;
  s.sample_s = argc > 1 ? std::atol(argv[1]) : 180;
  s.faults = {{6, 8.0, std::nullopt}};
  s.seed = 1;
  if (argc > 2) s.record = plantsim::groups_from_list(argv[2]);
  const int reps = argc > 3 ? std::atoi(argv[3]) : 3;
  const std::string dir = argc > 4 ? argv[4] : "/tmp";

  // Alternating rounds: a run without a file, then one per format, so that
  // the host's changing speed falls on all alike; the cost is the median of
  // the rounds' ratios.
  const Format formats[] = {Format::hdf5, Format::csv, Format::mat};
  std::vector<double> bare(static_cast<size_t>(reps));
  std::vector<double> ratio[3];
  double size_mb[3] = {0, 0, 0};
  for (int r = 0; r < reps; ++r) {
    bare[size_t(r)] = seconds_of(s, nullptr, "");
    for (int f = 0; f < 3; ++f) {
      const std::string path = dir + "/dataset_bench" + plantsim::format_extension(formats[f]);
      ratio[f].push_back(seconds_of(s, &formats[f], path) / bare[size_t(r)]);
      size_mb[f] = double(std::filesystem::file_size(path)) / 1e6;
      std::filesystem::remove(path);
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("48 h, sample %ld s, %d columns a row, %ld rows, %d rounds\n", s.sample_s,
              plantsim::make_layout(s.record, true).width(), plantsim::planned_rows(s), reps);
  std::printf("%-6s %9.3f s (median)\n", "none", median(bare));
  for (int f = 0; f < 3; ++f)
    std::printf("%-6s writing cost %+.1f %% (median of rounds; min %+.1f %%)  file %.1f MB\n",
                plantsim::format_name(formats[f]), 100.0 * (median(ratio[f]) - 1),
                100.0 * (*std::min_element(ratio[f].begin(), ratio[f].end()) - 1), size_mb[f]);
}
