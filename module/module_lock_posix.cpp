// The module lock in native builds: one mutex, which needs no setting up.
#include <mutex>

#include "module/module_lock.h"

namespace varnel {
namespace {
std::mutex g_mutex;
bool g_fail_next = false;
}  // namespace

bool create_module_lock() noexcept {
  const bool fail = g_fail_next;
  g_fail_next = false;
  return !fail;
}
void fail_next_module_lock() noexcept { g_fail_next = true; }
void delete_module_lock() noexcept {}
void enter_module_lock() noexcept { g_mutex.lock(); }
void leave_module_lock() noexcept { g_mutex.unlock(); }

}  // namespace varnel
