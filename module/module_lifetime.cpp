#include "module/module_lifetime.h"

#include <new>

namespace varnel {
namespace {
// The module's one piece of global state: the engine, which holds all the rest.
TallyEngine* g_engine = nullptr;
}  // namespace

bool create_engine_globals() {
  g_engine = new (std::nothrow) TallyEngine();
  return g_engine != nullptr;
}

int module_init() { return create_engine_globals() ? 1 : 0; }

void release_engine_globals() {
  delete g_engine;
  g_engine = nullptr;
}

TallyEngine* engine_globals() { return g_engine; }

int32_t call_engine(HostAddress record) { return g_engine != nullptr ? g_engine->evaluate(record) : -1; }

}  // namespace varnel
