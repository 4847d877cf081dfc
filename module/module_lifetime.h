// module_lifetime.h — the module's load and unload work, tied to the system's process
// attach and detach notifications by module.cpp (and called directly by tests).
#pragma once

#include <cstdint>

#include "engine/tally_engine.h"

namespace varnel {

// Load: creates the module lock and the engine globals empty. Gives 1; 0 only when the
// system cannot give the lock or there is not even memory for the empty engine, and the
// load then fails, with nothing left behind, instead of running without them.
int module_init();
// Gives the engine its empty globals: a new TallyEngine, both slot arrays with 0 members.
bool create_engine_globals();
// Unload: releases the engine globals and everything they hold, and the lock. Safe to
// call twice.
void release_engine_globals();
// The loaded engine, or nullptr before module_init and after release_engine_globals.
TallyEngine* engine_globals();
// The export's body: the engine's evaluate under the module lock, so that calls from
// several threads run one after another; or -1 with nothing touched when no engine is
// loaded. Never throws.
int32_t call_engine(HostAddress record) noexcept;

}  // namespace varnel
