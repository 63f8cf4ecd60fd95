/*
 * Worker threads draw item numbers from an atomic counter and queue finished ones under a mutex;
 * the caller polls finished() until ended is true, then asks failure().
 */
#include "worker_pool.h"

#include <exception>
#include <utility>

namespace plantsim {

WorkerPool::WorkerPool(unsigned jobs, size_t count, std::function<void(Feed&)> work, std::function<bool()> stop)
    : count_(count), work_(std::move(work)), stop_(std::move(stop)), working_(jobs) {
  for (unsigned j = 0; j < jobs; ++j) threads_.push_back(std::async(std::launch::async, [this] { feed_thread(); }));
}

WorkerPool::~WorkerPool() {
  closing_ = true;
  for (std::future<void>& t : threads_) t.wait();
}

std::optional<size_t> WorkerPool::Feed::take() {
  // stop_ runs on the worker threads without the lock, so it must bear concurrent calls.
  if (pool_.closing_ || pool_.stop_()) return std::nullopt;
  // The counter runs past the end: with count_ 3 and two threads, 0, 1, 2 go out and 3, 4 are
  // refused.
  const size_t item = pool_.next_++;
  if (item >= pool_.count_) return std::nullopt;
  last_ = item;
  return item;
}

void WorkerPool::Feed::done(size_t item) {
  {
    std::lock_guard<std::mutex> lock(pool_.mutex_);
    pool_.done_.push_back(item);
  }
  pool_.wake_.notify_one();
}

void WorkerPool::Feed::failed(size_t item, const std::string& what) {
  {
    std::lock_guard<std::mutex> lock(pool_.mutex_);
    if (!pool_.failure_) pool_.failure_ = WorkFailure{item, what};
    pool_.closing_ = true;
  }
  pool_.wake_.notify_one();
}

void WorkerPool::feed_thread() {
  Feed feed(*this);
  try {
    work_(feed);
  } catch (const std::exception& e) {
    // A throw before any take() counts against item 0.
    feed.failed(feed.last_.value_or(0), e.what());
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Comes after the failure is stored, so failure() is settled once ended is true.
    --working_;
  }
  wake_.notify_one();
}

std::vector<size_t> WorkerPool::finished(std::chrono::milliseconds period, bool& ended) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, period, [this] { return !done_.empty() || working_ == 0; });
  // Read under the same lock as the hand-over, so no item can follow a true ended.
  ended = working_ == 0;
  return std::exchange(done_, {});
}

std::optional<WorkFailure> WorkerPool::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

}  // namespace plantsim
