// CSV run files: a header of column keys, then one row per sample with
// every number in its shortest round-trip form. The columns' names, units
// and descriptions go into a JSON sidecar (columns_json).
#include "writers.h"

#include "plantsim/number_text.h"
#include "output_file.h"
#include "text/run_json.h"

namespace plantsim {

namespace {

class CsvWriter : public RunWriter {
 public:
  CsvWriter(const std::string& path, const std::string& shown_as) : file_(path, shown_as) {}

  void begin(const Layout& layout) override {
    width_ = layout.width();
    line_ = "time_h";
    for (const GroupLayout& g : layout.groups)
      for (const Column& c : g.columns) line_ += "," + c.key;
    line_ += '\n';
    file_.write(line_);
    line_.clear();
  }

  void row(const double* values) override {
    for (int i = 0; i < width_; ++i) {
      if (i) line_ += ',';
      append_number(line_, values[i]);
    }
    line_ += '\n';
    if (line_.size() > (1u << 16)) {
      file_.write(line_);
      line_.clear();
    }
  }

  void end() override {
    file_.write(line_);
    line_.clear();
  }

  void finish(const RunMeta&) override { file_.close(); }

 private:
  OutputFile file_;
  int width_ = 0;
  std::string line_;
};

}  // namespace

std::unique_ptr<RunWriter> make_csv_writer(const std::string& path, const std::string& shown_as) {
  return std::make_unique<CsvWriter>(path, shown_as);
}

std::string columns_json(const Layout& layout) { return json_text(Json{{"columns", columns_value(layout)}}) + "\n"; }

}  // namespace plantsim
