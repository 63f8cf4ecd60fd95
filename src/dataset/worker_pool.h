// The dataset runner's worker pool, on std::async: threads that take the
// items 0, 1, ... in order from a shared counter, each item once, one at a
// time or several under way at once (a batch of runs); the items
// they finish handed to the caller's thread as they come (the caller
// reports progress, and a host's signal handlers run there); the first
// failure kept, the others' work stopped at their next item.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plantsim {

// The first call of the work that threw: its item and its reason. Later
// ones are consequences (the others stop) and are dropped.
struct WorkFailure {
  size_t item = 0;
  std::string what;
};

class WorkerPool {
 public:
  // Where a thread's work takes its items and says how each ended.
  class Feed {
   public:
    // The next item; none once every item is taken, an item failed, the
    // pool is going away or stop() turned true.
    std::optional<size_t> take();
    void done(size_t item);
    // The first failure is kept; no item is taken after it.
    void failed(size_t item, const std::string& what);

   private:
    friend class WorkerPool;
    explicit Feed(WorkerPool& pool) : pool_(pool) {}
    WorkerPool& pool_;
    std::optional<size_t> last_;  // the item taken last: a throw of the work is its failure
  };

  // Starts `jobs` threads that each call work(feed) once: the work takes
  // the items 0..count-1 from the feed (several under way at a time, if it
  // likes) until it has none: every item is taken, one failed, or stop()
  // turned true. A throw of the work is the failure of the item it took last.
  WorkerPool(unsigned jobs, size_t count, std::function<void(Feed&)> work, std::function<bool()> stop);
  ~WorkerPool();  // no item is taken any more; waits for the calls under way
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The items finished since the last call, in the order they finished,
  // after waiting at most `period` for one. `ended` turns true with the
  // last of them: every thread has ended, no item follows.
  std::vector<size_t> finished(std::chrono::milliseconds period, bool& ended);

  // Once ended: the first failure, if a call threw.
  std::optional<WorkFailure> failure() const;

 private:
  void feed_thread();

  const size_t count_;
  const std::function<void(Feed&)> work_;
  const std::function<bool()> stop_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> closing_{false};  // a failure, or the pool going away: take no more items

  mutable std::mutex mutex_;  // guards the three below
  std::condition_variable wake_;
  std::vector<size_t> done_;  // finished, not yet handed over
  unsigned working_;          // threads not yet ended
  std::optional<WorkFailure> failure_;

  std::vector<std::future<void>> threads_;  // last: they start once the rest is made
};

}  // namespace plantsim
