#include "module/module_lifetime.h"

#include <new>
#include <utility>

#include "module/module_lock.h"

namespace varnel {
namespace {
// The module's one piece of global state: the engine, which holds all the rest. Set at load
// and cleared at unload, which no call overlaps, so calls read it without the lock.
TallyEngine* g_engine = nullptr;

// Every exception the engine throws is caught inside evaluate, so none leaves the lock
// held, and none is in flight when another thread enters (see module.cpp).
static_assert(noexcept(std::declval<TallyEngine&>().evaluate(0)), "the engine's entry must not throw");

// Holds the module lock for one call, on every way out.
struct CallLock {
  CallLock() noexcept { enter_module_lock(); }
  ~CallLock() { leave_module_lock(); }
  CallLock(const CallLock&) = delete;
  CallLock& operator=(const CallLock&) = delete;
};
}  // namespace

bool create_engine_globals() {
  g_engine = new (std::nothrow) TallyEngine();
  return g_engine != nullptr;
}

int module_init() {
  if (!create_module_lock()) return 0;
  if (!create_engine_globals()) {
    delete_module_lock();
    return 0;
  }
  return 1;
}

void release_engine_globals() {
  if (g_engine == nullptr) return;
  delete g_engine;
  g_engine = nullptr;
  delete_module_lock();
}

TallyEngine* engine_globals() { return g_engine; }

int32_t call_engine(HostAddress record) noexcept {
  if (g_engine == nullptr) return -1;
  const CallLock lock;
  return g_engine->evaluate(record);
}

}  // namespace varnel
