// A dataset folder's own files: their names, each run's record, what a
// resume keeps, and the leftovers a runner removes. The runner (runner.cpp)
// and the making of runs (run_making.cpp) share them.
#pragma once

#include <filesystem>
#include <string>

#include "plantsim/dataset.h"

namespace plantsim::dataset_folder {

namespace fs = std::filesystem;

constexpr const char* kIdentityFile = "dataset.txt";
constexpr const char* kManifestFile = "manifest.csv";
constexpr const char* kColumnsFile = "columns.json";
constexpr const char* kRecordDir = ".runs";

// The manifest's columns: with plant options in the grid, two more after
// setpoint_value; with a controller axis, the variant's name after those.
std::string manifest_header(const RunMeta& m);

// The writer of a run's temporary file, in its name: host, process and
// thread. Executions of one run elsewhere (a cluster task run twice) never
// write into each other's file.
std::string writer_tag();

// Removes the temporary files whose writer is gone, from the folder and its
// records: a file still claimed is a writer's at work and stays.
void remove_leftovers(const fs::path& dir);

// Makes the folder ready; true when it already holds this dataset (resume).
// The folder exists and this runner holds its lock.
bool prepare_folder(const fs::path& dir, const std::string& identity, bool force);

// A finished run's manifest line: the grid's fields, the trip, the rows, the
// file and its SHA-256 (sha).
std::string manifest_line(const GridRun& run, const RunResult& r, const std::string& sha);

// A run's record: its manifest line, the build that made the run, then the
// SHA-256 of both lines, so an edited record is found as surely as an
// edited run file, and a run of another build as surely as an edited one.
std::string record_text(const std::string& line);

// The manifest line of a finished run whose record and file still have
// their checksums and whose line is this run's (its id, grid values and
// file name); "" otherwise.
std::string kept_line(const fs::path& dir, const GridRun& run);

}  // namespace plantsim::dataset_folder
