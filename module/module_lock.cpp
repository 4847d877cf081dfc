// The module lock's logic, the same on every platform (module_lock.h).
#include "module/module_lock.h"

#include <atomic>

namespace varnel {
namespace {
// Threads inside the lock or waiting for it. Only the thread that takes it from 0 to 1
// enters at once; every other waits for a count of the semaphore, which each leaving
// thread posts while another is still counted.
std::atomic<long> g_count{0};

// A call takes microseconds, so a thread that finds the lock taken tries again this many
// times before it waits on the semaphore.
constexpr int kSpins = 4000;
}  // namespace

bool create_module_lock() noexcept {
  g_count.store(0, std::memory_order_relaxed);
  return create_lock_semaphore();
}

void delete_module_lock() noexcept { delete_lock_semaphore(); }

void enter_module_lock() noexcept {
  for (int spin = 0; spin < kSpins; ++spin) {
    long free = 0;
    if (g_count.load(std::memory_order_relaxed) == 0 &&
        g_count.compare_exchange_weak(free, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      return;
    }
  }
  if (g_count.fetch_add(1, std::memory_order_acquire) > 0) wait_lock_semaphore();
}

void leave_module_lock() noexcept {
  if (g_count.fetch_sub(1, std::memory_order_release) > 1) post_lock_semaphore();
}

}  // namespace varnel
