// The plant's lock, with turns for the requests that wait for it. The
// pacing thread steps the plant in holds of a bounded number of steps and
// asks again at once while steps are owed; with a plain mutex it wins the
// lock back before a waiting connection has woken up, so that at high
// speed a read could wait for seconds. Between two holds it lets the
// requests that waited for its hold have the lock first (asked(), let_in()):
// a waiting request waits for one hold of the pacing thread at most.
// Requests take the lock as a plain mutex among themselves: a queue that
// hands the lock from one sleeping thread to the next answered 50 polling
// clients several times slower (bench/README.md).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace plantsim::modbus {

class TurnLock {
 public:
  void lock() {
    asked_.fetch_add(1);
    m_.lock();
    taken_.fetch_add(1);
  }
  void unlock() { m_.unlock(); }

  // Turns asked for so far; read by the holder, it counts the callers
  // waiting behind it. After unlock(), let_in(asked) returns once each of
  // them could have had its turn (the lock was taken as many times).
  std::uint64_t asked() const { return asked_.load(); }
  void let_in(std::uint64_t asked) const {
    for (int i = 0; taken_.load() < asked; ++i) {
      if (i < 64)
        std::this_thread::yield();  // a request holds the lock for microseconds
      else
        std::this_thread::sleep_for(std::chrono::microseconds(20));  // or it is not on a core yet
    }
  }

  // Callers waiting for the lock now (for tests).
  std::uint64_t waiting() const {
    const std::uint64_t taken = taken_.load();  // first: asked_ only grows, and never lags taken_
    return asked_.load() - taken;
  }

 private:
  std::mutex m_;
  alignas(64) std::atomic<std::uint64_t> asked_{0};  // calls of lock() begun (a cache line each)
  alignas(64) std::atomic<std::uint64_t> taken_{0};  // calls of lock() that have the lock
};

}  // namespace plantsim::modbus
