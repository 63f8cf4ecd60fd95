// MAT run files (version 5, uncompressed, through matio) that Octave's load
// reads: time_h (rows x 1), one rows x columns matrix per signal group, and
// the structs `columns` and `units` (a cell of keys, and of units, per
// group) and `run` (the run's metadata). The header text is fixed, so
// identical runs give identical bytes.
//
// A MAT matrix is stored column by column, so rows cannot go straight to
// the file: they are spooled to a temporary file beside it and each group is
// gathered from there at the end, one group in memory at a time.
#include <matio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "output_file.h"
#include "writers.h"

namespace plantsim {

namespace {

struct MatVar {
  matvar_t* v = nullptr;
  explicit MatVar(matvar_t* p) : v(p) {
    if (!p) throw std::runtime_error("matio: cannot make a variable");
  }
  ~MatVar() {
    if (v) Mat_VarFree(v);
  }
  matvar_t* release() {
    matvar_t* p = v;
    v = nullptr;
    return p;
  }
};

matvar_t* text_var(const std::string& text) {
  size_t dims[2] = {1, text.size()};
  return Mat_VarCreate(nullptr, MAT_C_CHAR, MAT_T_UINT8, 2, dims, const_cast<char*>(text.data()), 0);
}

matvar_t* number_var(double v) {
  size_t dims[2] = {1, 1};
  return Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, &v, 0);
}

matvar_t* cell_of_texts(const std::vector<std::string>& texts) {
  size_t dims[2] = {1, texts.size()};
  MatVar cell(Mat_VarCreate(nullptr, MAT_C_CELL, MAT_T_CELL, 2, dims, nullptr, 0));
  for (size_t i = 0; i < texts.size(); ++i) Mat_VarSetCell(cell.v, int(i), text_var(texts[i]));
  return cell.release();
}

size_t elements_of(const matvar_t* v) {
  size_t n = 1;
  for (int d = 0; d < v->rank; ++d) n *= v->dims[d];
  return n;
}

// True when a variable read back is the one written: the same class, shape
// and, all the way down through structs and cells, the same bytes.
bool same_var(matvar_t* read, matvar_t* written) {
  if (!read || !written) return read == written;
  if (read->class_type != written->class_type || read->rank != written->rank) return false;
  for (int d = 0; d < read->rank; ++d)
    if (read->dims[d] != written->dims[d]) return false;
  const size_t n = elements_of(read);
  switch (read->class_type) {
    case MAT_C_STRUCT: {
      const unsigned fields = Mat_VarGetNumberOfFields(read);
      if (fields != Mat_VarGetNumberOfFields(written)) return false;
      char* const* a = Mat_VarGetStructFieldnames(read);
      char* const* b = Mat_VarGetStructFieldnames(written);
      if (fields && (!a || !b)) return false;
      for (unsigned f = 0; f < fields; ++f) {
        if (!a[f] || !b[f] || std::strcmp(a[f], b[f]) != 0) return false;
        for (size_t i = 0; i < n; ++i)
          if (!same_var(Mat_VarGetStructFieldByIndex(read, f, i), Mat_VarGetStructFieldByIndex(written, f, i)))
            return false;
      }
      return true;
    }
    case MAT_C_CELL:
      for (size_t i = 0; i < n; ++i)
        if (!same_var(Mat_VarGetCell(read, int(i)), Mat_VarGetCell(written, int(i)))) return false;
      return true;
    default:
      return read->data_size == written->data_size && (n == 0 || (read->data && written->data &&
             std::memcmp(read->data, written->data, n * size_t(read->data_size)) == 0));
  }
}

class MatWriter : public RunWriter {
 public:
  MatWriter(const std::string& path, const std::string& shown_as)
      : path_(path), claim_(path, shown_as), spool_path_(path + ".spool"), spool_(spool_path_) {}

  ~MatWriter() override { std::remove(spool_path_.c_str()); }

  void begin(const Layout& layout) override {
    layout_ = layout;
    width_ = size_t(layout.width());
  }
  void row(const double* values) override {
    spool_.write(values, width_ * sizeof(double));
    ++rows_;
  }
  void end() override { spool_.close(); }

  void finish(const RunMeta& m) override {
    // matio opens the file by its name: a name that no longer holds the
    // claimed file (removed, or another writer's file put there since) is
    // refused before it is truncated.
    claim_.check_kept();
    mat_t* mat = Mat_CreateVer(path_.c_str(), "MATLAB 5.0 MAT-file, plant simulation run", MAT_FT_MAT5);
    if (!mat) throw std::runtime_error("cannot create " + path_);
    try {
      write_group(mat, "time_h", 0, 1);
      for (const GroupLayout& g : layout_.groups)
        write_group(mat, group_name(g.group), size_t(g.offset), g.columns.size());
      write_columns(mat);
      write_meta(mat, m);
    } catch (...) {
      Mat_Close(mat);
      throw;
    }
    if (Mat_Close(mat) != 0) throw std::runtime_error("cannot write " + path_);
    claim_.check_kept();
    verify();
  }

 private:
  // One variable of the file, in the order written: a signal group (from
  // the spool at `offset`, `cols` wide) or a small variable kept whole.
  struct Written {
    std::string name;
    size_t offset = 0, cols = 0;
    std::shared_ptr<MatVar> kept;  // null for a group
  };

  void put(mat_t* mat, matvar_t* v, Written w) {
    auto owner = std::make_shared<MatVar>(v);
    if (Mat_VarWrite(mat, v, MAT_COMPRESSION_NONE) != 0)
      throw std::runtime_error("cannot write " + path_ + " (variable " + v->name + ")");
    w.name = v->name;
    if (!w.cols) w.kept = owner;
    written_.push_back(std::move(w));
  }

  // Calls row_of(r, values) for every row of the spool, in order.
  template <class RowOf>
  void read_spool(RowOf row_of) const {
    std::FILE* in = std::fopen(spool_path_.c_str(), "rb");
    if (!in) throw std::runtime_error("cannot read " + spool_path_);
    std::vector<double> row(width_);
    for (size_t r = 0; r < size_t(rows_); ++r) {
      if (std::fread(row.data(), sizeof(double), width_, in) != width_) {
        std::fclose(in);
        throw std::runtime_error("cannot read " + spool_path_);
      }
      row_of(r, row.data());
    }
    std::fclose(in);
  }

  // A group's columns, gathered from the spool into MAT's column order.
  std::vector<double> gather(size_t offset, size_t cols) const {
    std::vector<double> data(size_t(rows_) * cols);
    read_spool([&](size_t r, const double* row) {
      for (size_t c = 0; c < cols; ++c) data[c * size_t(rows_) + r] = row[offset + c];
    });
    return data;
  }

  // A group read back against the spool, bit for bit, without a second
  // copy of the group in memory.
  bool same_group(const matvar_t* v, const Written& w) const {
    const size_t rows = size_t(rows_);
    if (v->class_type != MAT_C_DOUBLE || v->data_type != MAT_T_DOUBLE || v->isComplex || v->rank != 2 ||
        v->dims[0] != rows || v->dims[1] != w.cols || (rows * w.cols > 0 && !v->data))
      return false;
    const double* data = static_cast<const double*>(v->data);
    bool same = true;
    read_spool([&](size_t r, const double* row) {
      for (size_t c = 0; c < w.cols && same; ++c)
        same = std::memcmp(&data[c * rows + r], &row[w.offset + c], sizeof(double)) == 0;
    });
    return same;
  }

  bool reads_back_as_written(matvar_t* v, const Written& w) const {
    if (!v->name || w.name != v->name) return false;
    return w.kept ? same_var(v, w.kept->v) : same_group(v, w);
  }

  // matio reports success for a file its writes left short (a full disk, a
  // size limit), and sizes each element from where its writes ended, so a
  // cut file can look whole. The file is checked before it counts as made:
  // its top-level elements, walked by their byte counts from the 128-byte
  // header, must end exactly at the end of the file and be as many as the
  // variables written, and each one matio reads back must be the variable
  // written, every element of it to the last.
  void verify() const {
    const int variables = int(written_.size());
    const std::string why = "cannot write " + path_ + ": the file is incomplete (the disk may be full)";
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot read back " + path_);
    std::uint64_t offset = 128;
    int elements = 0;
    unsigned char tag[8];
    while (std::fseek(f, long(offset), SEEK_SET) == 0 && std::fread(tag, 1, 8, f) == 8) {
      const std::uint64_t bytes = std::uint64_t(tag[4]) | std::uint64_t(tag[5]) << 8 |
                                  std::uint64_t(tag[6]) << 16 | std::uint64_t(tag[7]) << 24;
      offset += 8 + (bytes + 7) / 8 * 8;
      ++elements;
    }
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    if (size < 128 || std::uint64_t(size) != offset || elements != variables) throw std::runtime_error(why);
    mat_t* mat = Mat_Open(path_.c_str(), MAT_ACC_RDONLY);
    if (!mat) throw std::runtime_error(why);
    int read = 0;
    bool same = true;
    try {
      while (matvar_t* v = Mat_VarReadNext(mat)) {
        MatVar owner(v);
        same = same && read < variables && reads_back_as_written(v, written_[size_t(read)]);
        ++read;
      }
    } catch (...) {
      Mat_Close(mat);
      throw;
    }
    Mat_Close(mat);
    if (!same || read != variables) throw std::runtime_error(why);
  }

  void write_group(mat_t* mat, const char* name, size_t offset, size_t cols) {
    std::vector<double> data = gather(offset, cols);
    size_t dims[2] = {size_t(rows_), cols};
    // matio writes straight from `data`, which outlives the variable: no second copy.
    Written w;
    w.offset = offset;
    w.cols = cols;
    put(mat, Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, data.data(), MAT_F_DONT_COPY_DATA), w);
  }

  void write_struct(mat_t* mat, const char* name, bool units) {
    std::vector<const char*> fields;
    for (const GroupLayout& g : layout_.groups) fields.push_back(group_name(g.group));
    size_t dims[2] = {1, 1};
    MatVar s(Mat_VarCreateStruct(name, 2, dims, fields.data(), unsigned(fields.size())));
    for (const GroupLayout& g : layout_.groups) {
      std::vector<std::string> texts;
      for (const Column& c : g.columns) texts.push_back(units ? c.unit : c.key);
      Mat_VarSetStructFieldByName(s.v, group_name(g.group), 0, cell_of_texts(texts));
    }
    put(mat, s.release(), {});
  }

  void write_columns(mat_t* mat) {
    if (layout_.groups.empty()) return;
    write_struct(mat, "columns", false);
    write_struct(mat, "units", true);
  }

  void write_meta(mat_t* mat, const RunMeta& m) {
    const std::vector<MetaValue> numbers = meta_numbers(m);
    std::vector<const char*> fields;
    for (const MetaValue& v : numbers) fields.push_back(v.name);
    fields.push_back("limit");
    fields.push_back("setpoint_key");
    fields.push_back("metadata");
    size_t dims[2] = {1, 1};
    MatVar s(Mat_VarCreateStruct("run", 2, dims, fields.data(), unsigned(fields.size())));
    for (const MetaValue& v : numbers) Mat_VarSetStructFieldByName(s.v, v.name, 0, number_var(v.number));
    Mat_VarSetStructFieldByName(s.v, "limit", 0, text_var(limit_key(m.result)));
    Mat_VarSetStructFieldByName(s.v, "setpoint_key", 0, text_var(m.setpoint_key));
    Mat_VarSetStructFieldByName(s.v, "metadata", 0, text_var(run_metadata_json(m, false)));
    put(mat, s.release(), {});
  }

  std::string path_;
  ClaimedName claim_;  // the run file's name, this writer's until it is gone; then the spool's
  std::string spool_path_;
  OutputFile spool_;
  Layout layout_;  // a copy: finish() comes after the run loop is gone
  size_t width_ = 0;
  long rows_ = 0;
  std::vector<Written> written_;  // the variables written to the file, in order
};

}  // namespace

std::unique_ptr<RunWriter> make_mat_writer(const std::string& path, const std::string& shown_as) {
  return std::make_unique<MatWriter>(path, shown_as);
}

}  // namespace plantsim
