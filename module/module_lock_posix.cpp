// The module lock's semaphore in native builds.
#include <semaphore.h>

#include <cerrno>

#include "module/module_lock.h"

namespace varnel {
namespace {
sem_t g_semaphore;
bool g_fail_next = false;
}  // namespace

bool create_lock_semaphore() noexcept {
  const bool fail = g_fail_next;
  // Cleared on every create, so one request fails a single create and the next one reaches
  // sem_init.
  g_fail_next = false;
  return !fail && sem_init(&g_semaphore, 0, 0) == 0;
}
void fail_next_module_lock() noexcept { g_fail_next = true; }
void delete_lock_semaphore() noexcept { sem_destroy(&g_semaphore); }
void wait_lock_semaphore() noexcept {
  // A signal handler can end sem_wait with no count taken; returning then would let two threads
  // inside the lock.
  while (sem_wait(&g_semaphore) != 0 && errno == EINTR) {
  }
}
void post_lock_semaphore() noexcept { sem_post(&g_semaphore); }

}  // namespace varnel
