// win_plugin.h — the plug-in loaded the way the host application loads it (Windows only):
// LoadLibrary with the full path, GetProcAddress of "_Varnel@4", a 104-byte call record
// per call, stdcall, and the call contract checked after every call.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/seams.h"

namespace varnel_sim {

uint32_t address_of(const void* p);

// The module at `wide_path` (`path` in messages), loaded under the watchdog's eye; null
// with `error` when it cannot be loaded or lacks the export.
std::unique_ptr<Plugin> load_plugin_module(const std::wstring& wide_path, const std::string& path, int32_t bars,
                                           std::string& error);

}  // namespace varnel_sim
