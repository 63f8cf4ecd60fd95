#include "worker_pool.h"

#include <exception>
#include <utility>

namespace plantsim {

WorkerPool::WorkerPool(unsigned jobs, size_t count, std::function<void(size_t)> work, std::function<bool()> stop)
    : count_(count), work_(std::move(work)), stop_(std::move(stop)), working_(jobs) {
  for (unsigned j = 0; j < jobs; ++j) threads_.push_back(std::async(std::launch::async, [this] { take_items(); }));
}

WorkerPool::~WorkerPool() {
  closing_ = true;
  for (std::future<void>& t : threads_) t.wait();
}

void WorkerPool::take_items() {
  while (!closing_ && !stop_()) {
    const size_t item = next_++;
    if (item >= count_) break;
    try {
      work_(item);
      std::lock_guard<std::mutex> lock(mutex_);
      done_.push_back(item);
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = WorkFailure{item, e.what()};
      closing_ = true;
    }
    wake_.notify_one();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --working_;
  }
  wake_.notify_one();
}

std::vector<size_t> WorkerPool::finished(std::chrono::milliseconds period, bool& ended) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, period, [this] { return !done_.empty() || working_ == 0; });
  ended = working_ == 0;
  return std::exchange(done_, {});
}

std::optional<WorkFailure> WorkerPool::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

}  // namespace plantsim
