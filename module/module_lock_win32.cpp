// The module lock's semaphore on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <climits>

#include "module/module_lock.h"

namespace varnel {
namespace {
HANDLE g_semaphore = nullptr;
}  // namespace

// The ANSI call: the run-time's own CreateSemaphoreW goes through module.cpp's wrapper,
// which would close this one at unload a second time.
bool create_lock_semaphore() noexcept {
  g_semaphore = CreateSemaphoreA(nullptr, 0, LONG_MAX, nullptr);
  return g_semaphore != nullptr;
}
void delete_lock_semaphore() noexcept {
  CloseHandle(g_semaphore);
  g_semaphore = nullptr;
}
void wait_lock_semaphore() noexcept { WaitForSingleObject(g_semaphore, INFINITE); }
void post_lock_semaphore() noexcept { ReleaseSemaphore(g_semaphore, 1, nullptr); }

}  // namespace varnel
