// A program outside the plant's source tree, linked against an installed
// package: one call from every installed header, so that a header whose
// library is missing from the package fails to link here.
//
//   consumer WORK_FOLDER
#include <cstdio>
#include <filesystem>
#include <string>
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "plantsim/control.h"
#include "plantsim/dataset.h"
#include "plantsim/files.h"
#include "plantsim/input_error.h"
#include "plantsim/names.h"
#include "plantsim/one_based.h"
#include "plantsim/plant.h"
#include "plantsim/report.h"
#include "plantsim/run.h"
#include "plantsim/scenario.h"
#include "plantsim/session.h"
#include "plantsim/signals.h"

namespace fs = std::filesystem;

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAIL: %s\n", what);
    ++failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path work = argv[1];

#if defined(__x86_64__) || defined(__i386__)
  // The project is built with fast-math in CMAKE_CXX_FLAGS; the package's
  // link options keep its start-up code from flushing subnormals to zero.
  constexpr unsigned kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
  check((_mm_getcsr() & (kFlushToZero | kDenormalsAreZero)) == 0, "subnormals are kept");
#endif

  // plant.h, names.h, one_based.h, report.h: an open-loop hour with a fault.
  plantsim::Plant p;
  p.set_seed(2024);
  p.set_disturbance(plantsim::disturbance_number("feed_3_loss"), true);
  p.step(3600);
  const plantsim::OneBased<double, plantsim::kMeasCount>& meas = p.meas();
  const int k = plantsim::measurement_number("reactor_pressure");
  std::printf("%s %.1f %s after %.4f h\n", plantsim::measurement(k).key, meas[k],
              plantsim::measurement(k).unit, p.time());
  check(p.time() > 0.99 && p.report().clean_meas[k] > 0, "the plant stepped");

  // control.h: the base controller holds the plant for ten minutes.
  plantsim::Plant q;
  plantsim::Controller c;
  c.start(q);
  for (int s = 0; s < 600; ++s) {
    q.step();
    c.update(q);
  }
  check(!q.trip().tripped, "the controller held the plant");

  // session.h: the live session takes a fault and logs it.
  plantsim::Session live;
  live.set_fault(plantsim::disturbance_number("feed_3_loss"), true, "consumer");
  const plantsim::StepReport sr = live.step(600);
  check(sr.steps == 600 && live.log().size() == 1 && live.log()[0].source == "consumer",
        "the session stepped and logged its change");

  // scenario.h, input_error.h, signals.h, run.h: a scenario file with an
  // error, then a run of the fixed one.
  try {
    plantsim::scenario_from_toml("hours = -1\n", "bad.toml");
    check(false, "a negative run length was refused");
  } catch (const plantsim::InputError& e) {
    check(e.line() == 1 && e.key() == "hours", "the error names line and key");
  }
  plantsim::Scenario s = plantsim::scenario_from_toml("hours = 0.1\nsample_s = 60\n", "ok.toml");
  s.record.add(plantsim::group_from_name("clean"));
  const plantsim::RunResult r = plantsim::run_scenario(s, nullptr);
  check(r.steps == 360 && r.rows == plantsim::planned_rows(s) && !r.tripped, "run_scenario ran 360 steps");
  check(plantsim::summary_json(s, r).find("\"tripped\": false") != std::string::npos,
        "the summary says how the run ended");

  // files.h and dataset.h: a dataset of two runs from a grid file.
  fs::remove_all(work);
  fs::create_directories(work);
  const std::string grid = (work / "grid.toml").string();
  plantsim::write_file_atomically(grid,
      "format = \"csv\"\n[base]\nhours = 0.05\n[axes]\nfaults = [0]\nseeds = [1, 2]\n");
  plantsim::DatasetOptions options;
  options.out = (work / "data").string();
  options.jobs = 2;
  const plantsim::DatasetResult d = plantsim::run_dataset(plantsim::grid_from_file(grid), options);
  check(d.runs == 2 && d.made == 2, "the dataset made two runs");
  check(fs::exists(work / "data" / "manifest.csv") && fs::exists(work / "data" / "run_00002.csv"),
        "the dataset wrote its files");
  check(plantsim::file_sha256((work / "data" / "run_00001.csv").string()).size() == 64,
        "a run file has a checksum");

  // The HDF5 and MAT writers, which the library loads from the package's
  // lib/plantsim when a run first writes that format.
  for (const char* format : {"hdf5", "mat"}) {
    const std::string name = format;
    const std::string file = (work / (name + ".toml")).string();
    plantsim::write_file_atomically(file, "format = \"" + name + "\"\n[base]\nhours = 0.05\n[axes]\nfaults = [0]\n");
    options.out = (work / name).string();
    const plantsim::DatasetResult b = plantsim::run_dataset(plantsim::grid_from_file(file), options);
    const char* ext = name == "hdf5" ? "run_00001.h5" : "run_00001.mat";
    check(b.made == 1 && fs::file_size(work / name / ext) > 0, "the dataset wrote its HDF5 or MAT file");
  }

  std::printf("%s\n", failures == 0 ? "consumer: passed" : "consumer: failed");
  return failures == 0 ? 0 : 1;
}
