// Cost of writing run files: one 48-hour closed-loop run with fault 6 from
// 8 h, timed without a file and with each format, on one thread. Prints the
// best of a few repetitions and the writing cost as a fraction of the run.
//
//   dataset_bench [sample_s=180] [groups=meas,mv] [repetitions=3] [folder=/tmp]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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
  if (argc > 2) {
    s.record = plantsim::GroupSet{};
    const std::string list = argv[2];
    for (size_t start = 0; start <= list.size();) {
      const size_t comma = std::min(list.find(',', start), list.size());
      s.record.add(plantsim::group_from_name(list.substr(start, comma - start)));
      start = comma + 1;
    }
  }
  const int reps = argc > 3 ? std::atoi(argv[3]) : 3;
  const std::string dir = argc > 4 ? argv[4] : "/tmp";

  double bare = 1e300;
  for (int r = 0; r < reps; ++r) bare = std::min(bare, seconds_of(s, nullptr, ""));
  std::printf("48 h, sample %ld s, %d columns a row, %ld rows\n", s.sample_s,
              plantsim::make_layout(s.record, true).width(), plantsim::planned_rows(s));
  std::printf("%-6s %9.3f s\n", "none", bare);
  for (Format f : {Format::hdf5, Format::csv, Format::mat}) {
    const std::string path = dir + "/dataset_bench" + plantsim::format_extension(f);
    double best = 1e300;
    for (int r = 0; r < reps; ++r) best = std::min(best, seconds_of(s, &f, path));
    std::printf("%-6s %9.3f s  writing cost %+.1f %%  file %.1f MB\n", plantsim::format_name(f), best,
                100.0 * (best - bare) / bare, double(std::filesystem::file_size(path)) / 1e6);
    std::filesystem::remove(path);
  }
}
