// The run-file writers of each format (dataset.h: make_writer). The HDF5
// and MAT writers are built into modules of their own (format_module.h).
#pragma once

#include <memory>
#include <string>

#include "plantsim/dataset.h"
#include "text/json.h"

namespace plantsim {

std::unique_ptr<RunWriter> make_csv_writer(const std::string& path, const std::string& shown_as);
std::unique_ptr<RunWriter> make_hdf5_writer(const std::string& path, long rows_hint, const std::string& shown_as);

// A run file made in memory: after finish(), take_image() gives its bytes,
// the bytes the format's writer of a file would have written.
class ImageWriter : public RunWriter {
 public:
  virtual std::string take_image() = 0;
};
// An HDF5 file image; name: unique among the images open at once (it
// names the image in messages too).
std::unique_ptr<ImageWriter> make_hdf5_image_writer(const std::string& name, long rows_hint);
// make_hdf5_image_writer through the HDF5 module where there are modules.
std::unique_ptr<ImageWriter> make_image_writer(Format f, const std::string& name, long rows_hint);
// Makes and drops an image, so that the format's module is loaded and its
// library started: a process forked afterwards has nothing left to load.
void ready_image_writer(Format f);
// Rows per HDF5 chunk: the whole run when it is short, else this many. The
// last chunk is stored whole, so a run takes whole chunks on disk.
constexpr long kMaxChunkRows = 4096;
std::unique_ptr<RunWriter> make_mat_writer(const std::string& path, const std::string& shown_as);

// Key, group, name, unit and description of every column, time_h first, as
// the document {"columns": [...]} (columns_value of text/run_json.h).
std::string columns_json(const Layout& layout);

// Run metadata as (name, number) pairs, the same in every binary format;
// text values (the limit key, limit_key in run.h, and the setpoint key) separately.
struct MetaValue {
  const char* name;  // attribute or field name
  double number;     // value (NaN where a value does not apply, e.g. no trip)
  bool whole;        // a whole number (an id, count, flag or seed): an integer where the format has them
};
std::vector<MetaValue> meta_numbers(const RunMeta& m);

// SHA-256 of a text, as 64 lower-case hex digits (file_sha256 for files).
std::string text_sha256(const std::string& text);

}  // namespace plantsim
