// HDF5 run files (C API): /time_h (rows) and one 2-D dataset per signal
// group (rows x columns), with the columns' keys, names, units and
// descriptions as attributes, and the run's metadata as attributes of the
// root group. /time_h and one /<group>_column of keys per group are
// dimension scales attached to the groups' datasets, so h5py and xarray see
// named dimensions; strings are UTF-8 and whole-number metadata integers. Object times are not tracked, so identical runs give
// identical bytes. Rows are buffered one chunk at a time.
//
// A file image is the same file made in memory (HDF5's core driver, no
// backing store): the same calls lay out the same bytes, which the caller
// then writes where it likes, outside HDF5's lock.
#include <pthread.h>

#include <hdf5.h>
#include <hdf5_hl.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "output_file.h"
#include "writers.h"

namespace plantsim {

namespace {

// Owns one HDF5 handle and closes it with the right function.
class Handle {
 public:
  Handle() = default;
  Handle(hid_t id, herr_t (*close)(hid_t), const std::string& what) : id_(id), close_(close) {
    if (id < 0) throw std::runtime_error("HDF5: cannot " + what);
  }
  Handle(Handle&& o) noexcept : id_(o.id_), close_(o.close_) { o.id_ = -1; }
  Handle& operator=(Handle&& o) noexcept {
    std::swap(id_, o.id_);
    std::swap(close_, o.close_);
    return *this;
  }
  ~Handle() {
    if (id_ >= 0) close_(id_);
  }
  hid_t get() const { return id_; }
  herr_t release() {  // closes now and reports the result
    const hid_t id = id_;
    id_ = -1;
    return close_(id);
  }

 private:
  hid_t id_ = -1;
  herr_t (*close_)(hid_t) = nullptr;
};

// The innermost message of this thread's HDF5 error stack, e.g. the system's
// reason for a failed write.
std::string hdf5_reason() {
  std::string reason;
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_UPWARD,
      [](unsigned n, const H5E_error2_t* e, void* out) -> herr_t {
        if (n != 0 || !e->desc) return 0;
        std::string d = e->desc;
        // A failed system call: keep its message, not the whole record.
        const std::string tag = "error message = '";
        const size_t at = d.find(tag);
        if (at != std::string::npos) d = d.substr(at + tag.size(), d.find('\'', at + tag.size()) - at - tag.size());
        *static_cast<std::string*>(out) = d;
        return 0;
      },
      &reason);
  return reason;
}

void check(herr_t e, const std::string& path, const std::string& what) {
  if (e < 0) {
    const std::string reason = hdf5_reason();
    throw std::runtime_error("cannot write " + path + " (HDF5: " + what +
                             (reason.empty() ? "" : ": " + reason) + ")");
  }
}

// Strings are variable-length UTF-8, which h5py reads as str and xarray
// as text coordinates and attributes.
Handle utf8_type(const std::string& path) {
  Handle type(H5Tcopy(H5T_C_S1), H5Tclose, "make a string type");
  check(H5Tset_size(type.get(), H5T_VARIABLE), path, "string size");
  check(H5Tset_cset(type.get(), H5T_CSET_UTF8), path, "string character set");
  return type;
}

// The string type and the scalar space, made once a file: every attribute
// and key scale uses them (each made anew would be four more HDF5 calls).
struct Shapes {
  explicit Shapes(const std::string& path)
      : utf8(utf8_type(path)), scalar(H5Screate(H5S_SCALAR), H5Sclose, "make an attribute space") {}
  Handle utf8;
  Handle scalar;
};

std::vector<const char*> pointers(const std::vector<std::string>& values) {
  std::vector<const char*> p;
  for (const std::string& v : values) p.push_back(v.c_str());
  return p;
}

void string_attribute(hid_t obj, const char* name, const std::vector<std::string>& values, const Shapes& s,
                      const std::string& path) {
  const hsize_t n = values.size();
  Handle space(H5Screate_simple(1, &n, nullptr), H5Sclose, "make an attribute space");
  Handle attr(H5Acreate2(obj, name, s.utf8.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
              std::string("create attribute ") + name);
  check(H5Awrite(attr.get(), s.utf8.get(), pointers(values).data()), path, name);
}

void text_attribute(hid_t obj, const char* name, const std::string& value, const Shapes& s,
                    const std::string& path) {
  Handle attr(H5Acreate2(obj, name, s.utf8.get(), s.scalar.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
              std::string("create attribute ") + name);
  const char* v = value.c_str();
  check(H5Awrite(attr.get(), s.utf8.get(), &v), path, name);
}

// Whole numbers (run id, fault, seed, rows, ...) as 64-bit integers, the rest as doubles.
void number_attribute(hid_t obj, const MetaValue& v, const Shapes& s, const std::string& path) {
  Handle attr(H5Acreate2(obj, v.name, v.whole ? H5T_STD_I64LE : H5T_IEEE_F64LE, s.scalar.get(),
                         H5P_DEFAULT, H5P_DEFAULT),
              H5Aclose, std::string("create attribute ") + v.name);
  // A whole value is an int, a uint32 seed or a row count: exact in a double and in range.
  const long long whole = v.whole ? static_cast<long long>(v.number) : 0;
  check(v.whole ? H5Awrite(attr.get(), H5T_NATIVE_LLONG, &whole)
                : H5Awrite(attr.get(), H5T_NATIVE_DOUBLE, &v.number),
        path, v.name);
}

// One extendible 2-D dataset (rows x cols) fed a row at a time.
struct Table {
  Handle set;
  int rank = 2;                // 1 for time_h
  hsize_t cols = 0;
  hsize_t rows = 0;            // rows written to the file
  std::vector<double> buffer;  // up to one chunk of rows not yet written
};

// Errors become exceptions with HDF5's reason in them, so HDF5's own printing
// of its error stack is turned off in each call of a writer, and the
// caller's setting (per thread) is put back afterwards: a writer may be
// made on one thread and written on others (the server's recorder is
// written by whichever thread steps the plant, one at a time).
class QuietErrors {
 public:
  QuietErrors() {
    H5Eget_auto2(H5E_DEFAULT, &func_, &data_);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  }
  ~QuietErrors() { H5Eset_auto2(H5E_DEFAULT, func_, data_); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  H5E_auto2_t func_ = nullptr;
  void* data_ = nullptr;
};

// The conversion buffer of a key scale's strings (key_scale).
constexpr size_t kKeyBufferBytes = size_t(1) << 16;

// The bytes of a file image grow by this much at a time (in memory only:
// the image is cut to the file's end).
constexpr size_t kImageIncrement = size_t(1) << 16;

// HDF5 serialises its calls behind one lock of the process. Threads that
// make images at once would hand that lock over at every call (hundreds a
// file), and spend more time handing it over than in HDF5: an image holds
// this lock for its whole life instead, one hand-over a file. A file
// writer holds it for each of its calls.
//
// A fork (the runner's file writing processes, or any other) waits for it:
// a child forked while another thread is inside HDF5 would inherit HDF5's
// own lock held by a thread it does not have, and wait on it for ever.
// The child starts with this lock free.
std::mutex& hdf5_lock() {
  static std::mutex lock;
  static const int forks_wait = ::pthread_atfork([] { lock.lock(); }, [] { lock.unlock(); }, [] { lock.unlock(); });
  (void)forks_wait;
  return lock;
}

class Hdf5Writer : public ImageWriter {
 public:
  // in_memory: a file image named path (a name no other image open at
  // the same time has: HDF5 takes two of one name for one file).
  Hdf5Writer(const std::string& path, long rows_hint, const std::string& shown_as, bool in_memory)
      : path_(path), chunk_rows_(hsize_t(std::clamp(rows_hint, 1L, kMaxChunkRows))), in_memory_(in_memory) {
    if (in_memory) one_image_ = std::unique_lock<std::mutex>(hdf5_lock());
    else claim_.emplace(path, shown_as);
    const std::unique_lock<std::mutex> held = call();
    const QuietErrors quiet;
    Handle fcpl(H5Pcreate(H5P_FILE_CREATE), H5Pclose, "make file properties");
    check(H5Pset_obj_track_times(fcpl.get(), false), path, "track times");
    // The claim holds the lock that HDF5 would take: a second lock of its
    // own on the same file would refuse this writer.
    Handle fapl(H5Pcreate(H5P_FILE_ACCESS), H5Pclose, "make file access properties");
    check(H5Pset_file_locking(fapl.get(), false, true), path, "leave the locking to the claim");
    if (in_memory) check(H5Pset_fapl_core(fapl.get(), kImageIncrement, false), path, "make the file in memory");
    file_ = Handle(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, fcpl.get(), fapl.get()), H5Fclose,
                   "create " + path);
    shapes_.emplace(path);
  }

  ~Hdf5Writer() override {
    const std::unique_lock<std::mutex> held = call();
    const QuietErrors quiet;
    shapes_.reset();
    tables_.clear();
    file_ = Handle();
  }

  void begin(const Layout& layout) override {
    const std::unique_lock<std::mutex> held = call();
    const QuietErrors quiet;
    layout_ = layout;
    tables_.push_back(make_table("time_h", 1, 1));
    const hid_t time = tables_.back().set.get();
    text_attribute(time, "unit", "h", *shapes_, path_);
    check(H5DSset_scale(time, "time_h"), path_, "make time_h a dimension scale");
    for (const GroupLayout& g : layout.groups) {
      tables_.push_back(make_table(group_name(g.group), hsize_t(g.columns.size()), 2));
      std::vector<std::string> keys, names, units, descriptions;
      for (const Column& c : g.columns) {
        keys.push_back(c.key);
        names.push_back(c.name);
        units.push_back(c.unit);
        descriptions.push_back(c.description);
      }
      const hid_t set = tables_.back().set.get();
      string_attribute(set, "columns", keys, *shapes_, path_);
      string_attribute(set, "names", names, *shapes_, path_);
      string_attribute(set, "units", units, *shapes_, path_);
      string_attribute(set, "descriptions", descriptions, *shapes_, path_);
      check(H5DSattach_scale(set, time, 0), path_, "attach time_h");
      const std::string column = std::string(group_name(g.group)) + "_column";
      const Handle keys_set = key_scale(column, keys);
      check(H5DSattach_scale(set, keys_set.get(), 1), path_, "attach " + column);
    }
  }

  void row(const double* values) override {
    add(tables_[0], values);
    for (size_t i = 0; i < layout_.groups.size(); ++i)
      add(tables_[i + 1], values + layout_.groups[i].offset);
  }

  void end() override {
    const std::unique_lock<std::mutex> held = call();
    for (Table& t : tables_) flush(t);
  }

  void finish(const RunMeta& m) override {
    std::unique_lock<std::mutex> held = call();
    const QuietErrors quiet;
    const hid_t root = file_.get();
    for (const MetaValue& v : meta_numbers(m)) number_attribute(root, v, *shapes_, path_);
    text_attribute(root, "limit", limit_key(m.result), *shapes_, path_);
    text_attribute(root, "setpoint_key", m.setpoint_key, *shapes_, path_);
    text_attribute(root, "metadata", run_metadata_json(m, false), *shapes_, path_);
    for (Table& t : tables_) check(t.set.release(), path_, "close a dataset");
    check(H5Fflush(root, H5F_SCOPE_LOCAL), path_, "flush");
    if (in_memory_) {
      // The flush gave the unused space of HDF5's allocators back: the
      // image ends where a file on disk would.
      const ssize_t size = H5Fget_file_image(root, nullptr, 0);
      check(herr_t(size < 0 ? -1 : 0), path_, "measure the file image");
      image_.resize(size_t(size));
      check(herr_t(H5Fget_file_image(root, image_.data(), image_.size()) == size ? 0 : -1), path_,
            "copy the file image");
    }
    check(file_.release(), path_, "close");
    if (held) held.unlock();
    if (claim_) claim_->check_kept();
    if (one_image_) one_image_.unlock();
  }

  std::string take_image() override { return std::move(image_); }

 private:
  // The lock for one call of a file writer (an image holds it already).
  std::unique_lock<std::mutex> call() const {
    return in_memory_ ? std::unique_lock<std::mutex>() : std::unique_lock<std::mutex>(hdf5_lock());
  }

  // The column keys of a group as its second dimension's scale, e.g.
  // /meas_column: xarray names the dimensions (time_h, meas_column).
  Handle key_scale(const std::string& name, const std::vector<std::string>& keys) {
    const hid_t type = shapes_->utf8.get();
    const hsize_t n = keys.size();
    Handle space(H5Screate_simple(1, &n, nullptr), H5Sclose, "make a data space");
    Handle dcpl(H5Pcreate(H5P_DATASET_CREATE), H5Pclose, "make dataset properties");
    check(H5Pset_obj_track_times(dcpl.get(), false), path_, "track times");
    Handle set(H5Dcreate2(file_.get(), name.c_str(), type, space.get(), H5P_DEFAULT, dcpl.get(),
                          H5P_DEFAULT),
               H5Dclose, "create dataset " + name + " in " + path_);
    // The strings are converted through a buffer that HDF5 clears first,
    // 1 MiB by default: keys need a few hundred bytes (the file's bytes do
    // not depend on it).
    Handle dxpl(H5Pcreate(H5P_DATASET_XFER), H5Pclose, "make transfer properties");
    check(H5Pset_buffer(dxpl.get(), kKeyBufferBytes, nullptr, nullptr), path_, "conversion buffer");
    check(H5Dwrite(set.get(), type, H5S_ALL, H5S_ALL, dxpl.get(), pointers(keys).data()), path_,
          "write " + name);
    check(H5DSset_scale(set.get(), name.c_str()), path_, "make " + name + " a dimension scale");
    return set;
  }

  Table make_table(const char* name, hsize_t cols, int rank) {
    const hsize_t dims[2] = {0, cols};
    const hsize_t maxdims[2] = {H5S_UNLIMITED, cols};
    const hsize_t chunk[2] = {chunk_rows_, cols};
    Handle space(H5Screate_simple(rank, dims, maxdims), H5Sclose, "make a data space");
    Handle dcpl(H5Pcreate(H5P_DATASET_CREATE), H5Pclose, "make dataset properties");
    check(H5Pset_chunk(dcpl.get(), rank, chunk), path_, "chunk");
    check(H5Pset_obj_track_times(dcpl.get(), false), path_, "track times");
    // Every chunk is written whole or cut to the rows written: no fill values.
    check(H5Pset_fill_time(dcpl.get(), H5D_FILL_TIME_NEVER), path_, "fill time");
    Table t;
    t.set = Handle(H5Dcreate2(file_.get(), name, H5T_IEEE_F64LE, space.get(), H5P_DEFAULT,
                              dcpl.get(), H5P_DEFAULT),
                   H5Dclose, std::string("create dataset ") + name + " in " + path_);
    t.rank = rank;
    t.cols = cols;
    t.buffer.reserve(size_t(chunk_rows_ * cols));
    return t;
  }

  void add(Table& t, const double* v) {
    t.buffer.insert(t.buffer.end(), v, v + t.cols);
    if (t.buffer.size() == size_t(chunk_rows_ * t.cols)) {
      const std::unique_lock<std::mutex> held = call();
      flush(t);
    }
  }

  void flush(Table& t) {
    const hsize_t n = hsize_t(t.buffer.size()) / t.cols;
    if (n == 0) return;
    const QuietErrors quiet;
    const hsize_t extent[2] = {t.rows + n, t.cols};
    check(H5Dset_extent(t.set.get(), extent), path_, "extend a dataset");
    Handle file_space(H5Dget_space(t.set.get()), H5Sclose, "read a data space");
    const hsize_t start[2] = {t.rows, 0};
    const hsize_t count[2] = {n, t.cols};
    check(H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, start, nullptr, count, nullptr), path_, "select rows");
    Handle mem(H5Screate_simple(t.rank, count, nullptr), H5Sclose, "make a memory space");
    check(H5Dwrite(t.set.get(), H5T_NATIVE_DOUBLE, mem.get(), file_space.get(), H5P_DEFAULT, t.buffer.data()),
          path_, "write rows");
    t.rows += n;
    t.buffer.clear();
  }

  std::unique_lock<std::mutex> one_image_;  // an image's, first: held until the file is closed
  std::string path_;
  hsize_t chunk_rows_;
  bool in_memory_;                    // a file image (core driver), no file
  std::optional<ClaimedName> claim_;  // before file_: held until the file is closed
  Handle file_;
  std::optional<Shapes> shapes_;      // once the file is made
  std::string image_;                 // the finished image's bytes
  Layout layout_;  // a copy: finish() comes after the run loop is gone
  std::vector<Table> tables_;  // time_h, then the groups in layout order
};

}  // namespace

std::unique_ptr<RunWriter> make_hdf5_writer(const std::string& path, long rows_hint, const std::string& shown_as) {
  return std::make_unique<Hdf5Writer>(path, rows_hint, shown_as, false);
}

std::unique_ptr<ImageWriter> make_hdf5_image_writer(const std::string& name, long rows_hint) {
  return std::make_unique<Hdf5Writer>(name, rows_hint, "", true);
}

}  // namespace plantsim
