// plugin_host.h — the host side of Varnel1.dll for the soak tests and the refresh benchmark:
// the module loaded by path, one reusable call record, and the process's committed memory.
// Knows nothing of the plug-in's code, only its export.
//
//   Plugin plugin(argv[1]);                       // LoadLibraryA + GetProcAddress("_Varnel@4")
//   HostCaller host(plugin.entry());
//   host.call("993001", 1, 1, 0);                 // slot 1, query mode, no lifetime
//   if (host.broken_calls() != 0) ...             // a call returned other than n - 1
//   redirect_import(plugin.module(), "KERNEL32.dll", "GetTickCount", &my_clock);   // a clock of ours
//
// The plug-in reads block files from <directory of the process's executable>\data\b$\Block:
// the programs write theirs with HostFolder(exe_dir()) (tests/support/).
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "host/call_record_layout.h"

namespace varnel::e2e {

using VarnelEntry = int32_t(__stdcall*)(uint32_t record);

inline uint32_t address_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Varnel1.dll loaded for the life of the object.
class Plugin {
 public:
  explicit Plugin(const char* path) : module_(LoadLibraryA(path)) {
    if (module_ != nullptr) {
      entry_ = reinterpret_cast<VarnelEntry>(reinterpret_cast<void*>(GetProcAddress(module_, "_Varnel@4")));
    }
  }
  ~Plugin() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  bool loaded() const { return entry_ != nullptr; }
  VarnelEntry entry() const { return entry_; }
  HMODULE module() const { return module_; }

 private:
  HMODULE module_;
  VarnelEntry entry_ = nullptr;
};

// One call record, with its parameters and result buffer, re-used for every call as a host
// re-fills its own. Counts the calls that broke the contract: a return value other than
// n - 1, or a write anywhere but the last bar.
class HostCaller {
 public:
  static constexpr int32_t kBars = 8;

  explicit HostCaller(VarnelEntry entry) : entry_(entry) {
    field(record::kBarCount) = kBars;
    field(record::kParam1Start) = static_cast<uint32_t>(-1);  // parameter 1 is a single value
    for (int n = 1; n <= 4; ++n) field(record::param_field(n)) = address_of(&params_[n - 1]);
    field(record::kResultBuffer) = address_of(buffer_);
  }
  HostCaller(const HostCaller&) = delete;
  HostCaller& operator=(const HostCaller&) = delete;

  // The value the call wrote at the last bar. `code` must stay alive during the call only.
  float call(const char* code, float slot, float mode, float lifetime) {
    field(record::kSecurityCode) = address_of(code);
    params_[0] = slot;
    params_[1] = mode;
    params_[2] = lifetime;
    if (!watch_bars_) {
      broken_calls_ += entry_(address_of(record_)) != kBars - 1;
      ++calls_;
      return buffer_[kBars - 1];
    }
    for (float& bar : buffer_) bar = kUntouched;
    const int32_t returned = entry_(address_of(record_));
    ++calls_;
    bool broken = returned != kBars - 1;
    for (int32_t i = 0; i < kBars - 1; ++i) broken |= std::memcmp(&buffer_[i], &kUntouched, 4) != 0;
    if (broken) ++broken_calls_;
    return buffer_[kBars - 1];
  }
  // Whether each call checks that no bar but the last was written (the default). Without,
  // a call costs the host no more than a host's own loop would, so that timing the null
  // plug-in shows the cost of a call itself; the return value is checked all the same.
  void watch_bars(bool on) { watch_bars_ = on; }
  float call(const std::string& code, float slot, float mode, float lifetime) {
    return call(code.c_str(), slot, mode, lifetime);
  }

  long long calls() const { return calls_; }
  long long broken_calls() const { return broken_calls_; }

 private:
  static constexpr float kUntouched = -12345.0f;

  uint32_t& field(uint32_t offset) { return record_[offset / 4]; }

  VarnelEntry entry_;
  uint32_t record_[record::kRecordSize / 4] = {};
  float params_[4] = {0, 0, 0, 77};
  float buffer_[kBars] = {};
  long long calls_ = 0;
  long long broken_calls_ = 0;
  bool watch_bars_ = true;
};

// Points the loaded module's import of `function` from `library` at `replacement`, as a
// loader would have bound it: a test gives the plug-in a clock it controls, so that slot
// lifetimes run out exactly when the test says, without sleeping. Gives false when the
// module imports no such function by name.
inline bool redirect_import(HMODULE module, const char* library, const char* function, const void* replacement) {
  auto* base = reinterpret_cast<unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.Size == 0) return false;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
    // Without the name table (a pre-bound image) the names are gone from the bound table.
    if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), library) != 0 || d->OriginalFirstThunk == 0) {
      continue;
    }
    auto* name = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* bound = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; name->u1.AddressOfData != 0; ++name, ++bound) {
      if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
      const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0) continue;
      DWORD was = 0;
      if (!VirtualProtect(&bound->u1.Function, sizeof bound->u1.Function, PAGE_READWRITE, &was)) return false;
      bound->u1.Function = static_cast<DWORD>(reinterpret_cast<uintptr_t>(replacement));
      VirtualProtect(&bound->u1.Function, sizeof bound->u1.Function, was, &was);
      return true;
    }
  }
  return false;
}

// Private committed bytes of this process, now and at their peak.
struct CommittedMemory {
  long long now = 0;
  long long peak = 0;
};

inline CommittedMemory committed_memory() {
  PROCESS_MEMORY_COUNTERS pmc{};
  pmc.cb = sizeof pmc;
  CommittedMemory m;
  if (K32GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) {
    m.now = static_cast<long long>(pmc.PagefileUsage);
    m.peak = static_cast<long long>(pmc.PeakPagefileUsage);
  }
  return m;
}

// Bytes of freed blocks that the process's heaps keep committed for reuse. Private bytes
// count them, although no one holds them: a heap keeps a large freed temporary (one too
// small for the heap to hand it back to the system) until the next allocation takes it.
inline long long free_heap_bytes() {
  HANDLE heaps[64];
  const DWORD n = GetProcessHeaps(64, heaps);
  long long free_bytes = 0;
  for (DWORD i = 0; i < n && i < 64; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY e{};
    while (HeapWalk(heaps[i], &e)) {
      if ((e.wFlags & (PROCESS_HEAP_ENTRY_BUSY | PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE)) == 0) {
        free_bytes += e.cbData;
      }
    }
    HeapUnlock(heaps[i]);
  }
  return free_bytes;
}

}  // namespace varnel::e2e
