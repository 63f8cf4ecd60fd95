// The model allocates nothing: a started plant steps without a single heap
// allocation, disturbed or not, one step per call or many.
//
// Every global operator new and delete of this binary is replaced by a
// counting one. With glibc (and without a sanitizer, which owns malloc
// itself) malloc, calloc, realloc and free are replaced as well, so C-level
// allocations inside the library or libm are counted too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "api/plant_access.h"
#include "model/plant.h"
#include "plantsim/control.h"
#include "plantsim/plant.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void note_allocation() {
  if (g_counting.load(std::memory_order_relaxed))
    g_allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// ---- C allocation functions --------------------------------------------

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_MEMORY__)
#define PLANT_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define PLANT_COUNT_MALLOC 0
#endif
#endif
#if !defined(PLANT_COUNT_MALLOC) && defined(__GLIBC__)
#define PLANT_COUNT_MALLOC 1
#endif
#ifndef PLANT_COUNT_MALLOC
#define PLANT_COUNT_MALLOC 0
#endif

#if PLANT_COUNT_MALLOC
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
  note_allocation();
  return __libc_malloc(n);
}
void* calloc(size_t count, size_t n) {
  note_allocation();
  return __libc_calloc(count, n);
}
void* realloc(void* p, size_t n) {
  note_allocation();
  return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}
#endif

// ---- C++ allocation functions ------------------------------------------

namespace {

// Memory straight from the C allocator, not counted a second time.
void* raw_malloc(std::size_t n) {
#if PLANT_COUNT_MALLOC
  return __libc_malloc(n);
#else
  return std::malloc(n);
#endif
}

void* allocate(std::size_t n) {
  note_allocation();
  if (n == 0) n = 1;
  for (;;) {
    if (void* p = raw_malloc(n)) return p;
    std::new_handler h = std::get_new_handler();
    if (h == nullptr) throw std::bad_alloc();
    h();
  }
}

void* allocate_aligned(std::size_t n, std::align_val_t al) {
  note_allocation();
  std::size_t a = static_cast<std::size_t>(al);
  if (a < sizeof(void*)) a = sizeof(void*);
  if (n == 0) n = 1;
  for (;;) {
    void* p = nullptr;
    if (posix_memalign(&p, a, n) == 0) return p;
    std::new_handler h = std::get_new_handler();
    if (h == nullptr) throw std::bad_alloc();
    h();
  }
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t n, std::align_val_t al) { return allocate_aligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return allocate_aligned(n, al); }
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  try {
    return allocate_aligned(n, al);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  try {
    return allocate_aligned(n, al);
  } catch (...) {
    return nullptr;
  }
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace plant {
using plantsim::Plant;
namespace {

// Counts the allocations made while it is alive. Gtest assertions inside the
// window may allocate, so none are made there.
class AllocationWindow {
 public:
  AllocationWindow() {
    g_allocations.store(0);
    g_counting.store(true);
  }
  ~AllocationWindow() { stop(); }
  long stop() {
    g_counting.store(false);
    return g_allocations.load();
  }
};

constexpr int kHour = 3600;

// The counter itself must see allocations, or every test below passes for
// nothing.
TEST(AllocationCounter, SeesEveryKindOfAllocation) {
  struct Aligned {
    alignas(64) double x[8];
  };
  long counted[6];
  {
    AllocationWindow w;
    int* volatile a = new int(1);
    delete a;
    double* volatile b = new double[10];
    delete[] b;
    int* volatile c = new (std::nothrow) int(2);
    delete c;
    Aligned* volatile d = new Aligned();
    delete d;
    counted[0] = w.stop();
  }
  EXPECT_EQ(counted[0], 4);
#if PLANT_COUNT_MALLOC
  {
    AllocationWindow w;
    void* volatile m = std::malloc(100);
    m = std::realloc(m, 1000);
    std::free(m);
    void* volatile z = std::calloc(10, 8);
    std::free(z);
    counted[1] = w.stop();
  }
  EXPECT_EQ(counted[1], 3);
#endif
}

TEST(NoAllocation, StartAllocatesNothing) {
  Plant p;
  long n;
  {
    AllocationWindow w;
    p.start();
    n = w.stop();
  }
  EXPECT_EQ(n, 0);
  EXPECT_EQ(p.time(), 0.0);
  EXPECT_NE(p.packed()[packed::random_seed.first], 0.0);
}

// One host call per step for an hour, quiet or with every disturbance.
TEST(NoAllocation, HourOfSingleSteps) {
  for (const bool disturbed : {false, true}) {
    SCOPED_TRACE(disturbed ? "all twenty flags on" : "no disturbance");
    Plant p;
    p.start();
    for (int k = 1; k <= kFlags; ++k) p.set_disturbance(k, disturbed);
    const StateVector before = p.state();
    const double seed_before = p.packed()[packed::random_seed.first];
    long n;
    {
      AllocationWindow w;
      for (int s = 0; s < kHour; ++s) p.step();
      n = w.stop();
    }
    EXPECT_EQ(n, 0);
    // The hour really ran: time, state and random stream moved on.
    EXPECT_GT(p.time(), 1.0);
    EXPECT_NE(p.state()[9], before[9]);
    EXPECT_NE(p.packed()[packed::random_seed.first], seed_before);
  }
}

// One host call of many steps, and steps where the store is used directly.
TEST(NoAllocation, ManyStepsInOneCall) {
  for (const bool disturbed : {false, true}) {
    SCOPED_TRACE(disturbed ? "all twenty flags on" : "no disturbance");
    Plant p;
    p.start();
    for (int k = 1; k <= kFlags; ++k) p.set_disturbance(k, disturbed);
    const double seed_before = p.packed()[packed::random_seed.first];
    long n;
    {
      AllocationWindow w;
      p.step(kHour);
      p.step(0);
      step_plant(plantsim::entry_point(p), 38, 5);  // valve positions held
      n = w.stop();
    }
    EXPECT_EQ(n, 0);
    EXPECT_NE(p.packed()[packed::random_seed.first], seed_before);
  }
}

// The controller's update after every step of a disturbed plant allocates
// nothing either.
TEST(NoAllocation, ClosedLoopHour) {
  Plant p;
  p.start();
  for (int k = 1; k <= kFlags; ++k) p.set_disturbance(k, true);
  plantsim::Controller c;
  c.start(p);
  const double feed_before = p.mv(1);
  long n;
  {
    AllocationWindow w;
    for (int s = 0; s < kHour; ++s) {
      p.step();
      c.update(p);
    }
    n = w.stop();
  }
  EXPECT_EQ(n, 0);
  EXPECT_NE(p.mv(1), feed_before);  // the controller really acted
}

}  // namespace
}  // namespace plant
