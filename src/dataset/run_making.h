// The making of a dataset's runs on a worker thread: several at a time,
// their plants stepped together (run_scenarios_together), each file and
// record exactly as when made alone. HDF5 runs small enough are held in
// memory and their files made as images (image_helpers.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "plantsim/dataset.h"

namespace plantsim::run_making {

namespace fs = std::filesystem;

// The most values a held run keeps in memory (8 bytes each): a longer run
// is written as it is simulated.
constexpr std::uint64_t kMaxHeldValues = 1u << 22;

// The values a run's rows hold: its planned rows times its row's width.
std::uint64_t run_values(const Scenario& s);

// Where a worker's batch takes its runs and where it says how each ended.
struct RunFeed {
  std::function<const GridRun*(size_t& item)> take;                    // the next run and its item; null: none
  std::function<void(size_t item, const std::string& line)> made;      // finished: its manifest line
  std::function<void(size_t item, std::exception_ptr error)> failed;   // not made; its temporary file removed
};

// How a worker makes its runs.
struct RunsHow {
  Format format = Format::csv;
  bool held = false;               // simulated into memory, then written (write_held)
  // Held: writes a run's temporary file from its rows (a helper process:
  // image_helpers.h); empty: written on this thread (write_held).
  std::function<void(size_t item, const HeldRun& held, const fs::path& tmp)> write_image;
  std::function<void()> check;     // a lease's check: before a run begins, before it is written and named
  std::atomic<long>* steps_done = nullptr;   // steps simulated, counted as they go
  const std::atomic<bool>* cancel = nullptr;  // when it turns true: the runs under way stop (Cancelled)
};

// Writes a held run's temporary file tmp from its image, made here.
void write_image_file(Format format, const GridRun& run, const HeldRun& h, const fs::path& tmp);

// How many runs a worker thread makes at once, their plants stepped together
// (run_making.cpp says how it is chosen); 1 makes one run after the other.
size_t batch_lanes(const Grid& g, bool held, unsigned threads);

// Makes the runs of feed in this thread, up to `lanes` at a time, each file
// and record exactly as when made alone.
void make_runs_together(const fs::path& dir, const RunsHow& how, size_t lanes, const RunFeed& feed);

// Makes one run's file and record, writing as it simulates; returns its manifest line.
std::string make_run(const fs::path& dir, Format format, const GridRun& run, const std::function<void()>& check);

}  // namespace plantsim::run_making
