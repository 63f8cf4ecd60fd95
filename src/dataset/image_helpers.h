// Helper processes that write held runs' files for the threads of one
// runner. HDF5 serialises its calls behind one lock of each process, and a
// short run's file costs more HDF5 time than its simulation: in one process
// the threads would make their files one at a time. Each helper is a
// process of its own, forked from the runner before its threads start, so
// it holds the grid's runs as the runner does; it takes a run's index,
// result and rows, makes the file's image and writes the run's temporary
// file, and answers "done" or the error. The runner's thread then gives the
// file its name and record as for any run.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "plantsim/dataset.h"

namespace plantsim {

class ImageHelpers {
 public:
  // Writes run `index`'s temporary file tmp from its held rows; called in a
  // helper, where it throws to report an error.
  using Write = std::function<void(size_t index, const HeldRun& held, const std::string& tmp)>;

  // Forks `count` helpers, each running write for the requests it gets;
  // layout(index) is the layout of run index's rows. Throws
  // std::runtime_error when a helper cannot be started.
  ImageHelpers(unsigned count, std::function<Layout(size_t)> layout, Write write);
  ~ImageHelpers();  // ends the helpers and waits for them
  ImageHelpers(const ImageHelpers&) = delete;
  ImageHelpers& operator=(const ImageHelpers&) = delete;

  // Has an idle helper write run index's file tmp; waits for one when all
  // are busy. Throws std::runtime_error with the helper's error, or when
  // the helper ended.
  void write(size_t index, const HeldRun& held, const std::string& tmp);

 private:
  struct Helper {
    pid_t pid = -1;
    int socket = -1;  // the runner's end of the helper's socket pair
  };
  void start(const std::function<Layout(size_t)>& layout, const Write& write);
  void stop();  // closes the sockets, waits for the helpers

  std::vector<Helper> helpers_;
  std::mutex lock_;
  std::condition_variable freed_;
  std::vector<size_t> idle_;  // indices into helpers_
  size_t alive_ = 0;          // helpers not known to have ended
};

}  // namespace plantsim
