// plantsim dataset: a grid of runs into a folder, on all cores, resumable.
#include <cstdio>
#include <memory>

#include "commands.h"
#include "plantsim/dataset.h"
#include "plantsim/names.h"

namespace plantsim::cli {

namespace {

// Option texts as typed, filled by the parser and turned into typed DatasetOptions in run(). An
// empty text means the option was not given, so run() leaves the library's own default in place,
// and a refusal can quote the text.
struct DatasetOptionsText {
  std::string grid;
  std::string out;
  std::string jobs;
  std::string max_size;
  bool force = false;
};

// 4000000000, 500M, 4G, 1.5T (decimal units).
std::uint64_t parse_size(const std::string& text) {
  const std::string opt = "--max-size " + text;
  // The suffix sets the scale and is cut off before the number is read: "1.5T" becomes "1.5" with
  // scale 1e12, hence 1500000000000 bytes. Without a suffix the scale stays 1, which is also how
  // the code below knows there is nothing to cut.
  double scale = 1;
  std::string digits = text;
  if (!digits.empty()) {
    switch (digits.back()) {
      case 'K': case 'k': scale = 1e3; break;
      case 'M': case 'm': scale = 1e6; break;
      case 'G': case 'g': scale = 1e9; break;
      case 'T': case 't': scale = 1e12; break;
      default: break;
    }
    if (scale != 1) digits.pop_back();
  }
  const double v = parse_number(opt, digits) * scale;
  // Checked while the value is still a double, because converting a negative or too large double
  // to an unsigned integer is undefined; 1e18 lies well below 2^64 (about 1.8e19). The conversion
  // then drops any fraction of a byte.
  if (v < 0 || v > 1e18) throw UsageError(opt + ": a size in bytes (suffix K, M, G or T), 0 to 1e18");
  return std::uint64_t(v);
}

// Hours, minutes and seconds, with hours not wrapped into days: 3725.9 s gives 1:02:05. The value
// is clamped to 0 through 100000 h before the conversion, so a huge estimate from a tiny rate
// cannot overflow long.
std::string clock_text(double s) {
  const long t = s < 0 ? 0 : s > 3.6e8 ? 360000000L : long(s);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
  return buf;
}

void show(const DatasetProgress& p, bool terminal) {
  // Simulated hours per elapsed second, so hours_left / rate is in seconds: 200 h done in 10 s is
  // 20 h/s, and 600 h left then show as 0:00:30. A zero rate shows "?" instead of dividing by it.
  const double rate = p.elapsed_s > 0 ? p.sim_hours / p.elapsed_s : 0;
  if (terminal) {
    const std::string left = rate > 0 ? clock_text(p.hours_left / rate) : "?";
    // The carriage return rewrites the same line, and the trailing blanks cover the end of a
    // slightly longer previous one.
    std::fprintf(stderr, "\r%d of %d runs, %.0f simulated h/s, %s left   ", p.runs_done, p.runs_total,
                 rate, left.c_str());
    return;
  }
  if (!p.finished) return;
  const RunMeta& m = p.finished->meta;
  std::fprintf(stderr, "run %d of %d done: %s, fault %d, seed %u\n", p.runs_done, p.runs_total,
               p.finished->file.c_str(), m.fault, unsigned(m.seed));
}

int run(const DatasetOptionsText& t) {
  DatasetOptions o;
  o.out = t.out;
  o.force = t.force;
  if (!t.jobs.empty()) o.jobs = int(parse_whole("--jobs " + t.jobs, t.jobs, 1, 4096, "the number of jobs must be from 1 to 4096"));
  if (!t.max_size.empty()) o.max_bytes = parse_size(t.max_size);
  const Grid g = grid_from_file(t.grid);
  const bool terminal = progress_wanted();
  o.progress = [terminal](const DatasetProgress& p) { show(p, terminal); };
  o.cancel = &interrupted();
  DatasetResult r;
  try {
    r = run_dataset(g, o);
  } catch (...) {
    // The progress line has no newline of its own, so it is ended here before main() prints the
    // error on the same terminal.
    if (terminal) std::fprintf(stderr, "\n");
    throw;
  }
  if (terminal) std::fprintf(stderr, "\n");
  std::printf("%d runs in %s: %d made, %d kept from before\n", r.runs, o.out.c_str(), r.made, r.kept);
  return kExitOk;
}

}  // namespace

std::function<int()> add_dataset_command(CLI::App& app) {
  auto t = std::make_shared<DatasetOptionsText>();
  CLI::App* c = app.add_subcommand(
      "dataset", "A grid of runs (faults x onsets x seeds), one file per run and a manifest; rerun to resume.");
  c->add_option("grid", t->grid, "Grid file (TOML)")->type_name("FILE")->required()->check(existing_file());
  c->add_option("--out", t->out, "Dataset folder (created if missing)")->type_name("DIR")->required();
  c->add_option("--jobs", t->jobs, "Worker threads (default: all cores); the files do not depend on it")->type_name("N");
  c->add_option("--max-size", t->max_size, "Largest dataset written without --force (bytes, or with K/M/G/T; default 4G)")->type_name("SIZE");
  c->add_flag("--force", t->force, "Replace a different dataset in --out, or write more than --max-size");
  // The parser writes into *t through references, and this callback runs after parsing; the shared
  // pointer it holds keeps the texts alive until then.
  return [t] { return run(*t); };
}

}  // namespace plantsim::cli
