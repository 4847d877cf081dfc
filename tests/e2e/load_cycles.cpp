// Load/unload soak: a host may load and release the plug-in thousands of times in one
// process (once per formula run). Each cycle here loads Varnel1.dll, runs a small session
// (gathers two blocks, collects two stocks on a thread of its own while this one queries,
// queries), and releases it. With a failure interval, every so many cycles also take all
// of the process's free memory (the address space, then the heap) before filing a stock
// into a new slot: the plug-in's allocation then fails for real, and the call must keep
// the contract, answer 0 and leave the session as it was. The process must survive, and
// after the warm-up cycles nothing may pile up per load, loads with a failed allocation
// included:
//   - memory: PagefileUsage after the last cycle within 1 MB of its value after cycle 20;
//   - TLS: the lowest free TLS index the same (a run-time that takes an index per load
//     and never frees it runs the process out of them after about a thousand loads);
//   - handles: no block file still held open, and at most a few more open handles in all
//     (kHandleAllowance), not a number per load.
//
//   load_cycles.exe <path of Varnel1.dll> [cycles, default 3000] [failure every N cycles]
//
// Prints the figures; exits 0 when all hold, 1 otherwise.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "host/call_record_layout.h"
#include "tests/support/exe_dir.h"
#include "tests/support/host_folder.h"

namespace {

namespace record = varnel::record;
using varnel::testing::exe_dir;
using varnel::testing::HostFolder;
using VarnelEntry = int32_t(__stdcall*)(uint32_t record);

constexpr int kWarmUpCycles = 20;
constexpr long long kMemoryAllowance = 1 << 20;  // bytes
// Open handles may differ by a few after the warm-up (the system's own come and go), but
// not by one per load.
constexpr long long kHandleAllowance = 4;
// The slot filed into while memory is exhausted: a new one, so that the call must allocate.
constexpr float kExhaustedSlot = 16777216.0f;

// All the memory the process could still get, taken for the life of the object: first the
// address space, reserved in pieces of falling size, so that no heap can grow; then what
// the heaps hold free, in blocks of falling size chained through their first bytes. Holds
// its own bookkeeping in a static array, so it needs no memory itself.
class MemoryExhaustion {
 public:
  MemoryExhaustion() {
    for (SIZE_T size = SIZE_T{1} << 30; size >= 64 * 1024; size /= 2) {
      while (reserved_count_ < kMostRegions) {
        void* region = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
        if (region == nullptr) break;
        reserved_[reserved_count_++] = region;
      }
    }
    for (size_t size = size_t{1} << 20; size >= sizeof(void*); size /= 2) {
      while (void* block = std::malloc(size)) {
        *static_cast<void**>(block) = heap_chain_;
        heap_chain_ = block;
      }
    }
  }
  ~MemoryExhaustion() {
    while (heap_chain_ != nullptr) {
      void* next = *static_cast<void**>(heap_chain_);
      std::free(heap_chain_);
      heap_chain_ = next;
    }
    while (reserved_count_ > 0) VirtualFree(reserved_[--reserved_count_], 0, MEM_RELEASE);
  }
  MemoryExhaustion(const MemoryExhaustion&) = delete;
  MemoryExhaustion& operator=(const MemoryExhaustion&) = delete;

  // Whether nothing more could be had: not even the smallest block.
  static bool nothing_left() {
    void* block = std::malloc(16);
    std::free(block);
    return block == nullptr;
  }

 private:
  static constexpr int kMostRegions = 8192;
  static void* reserved_[kMostRegions];
  static int reserved_count_;
  void* heap_chain_ = nullptr;
};
void* MemoryExhaustion::reserved_[kMostRegions];
int MemoryExhaustion::reserved_count_ = 0;

// What the process holds, as far as per-load leaks would show.
struct Footprint {
  long long pagefile_usage = 0;  // private committed bytes
  long long working_set = 0;
  DWORD lowest_free_tls = 0;
  long long handles = 0;  // open handles
};

// The system's handle count; Wine reports 0 there, but hands out the lowest free handle
// slot, so the slot of a new handle counts the open ones below it.
long long open_handles() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) return count;
  HANDLE probe = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (probe == nullptr) return 0;
  CloseHandle(probe);
  return static_cast<long long>(reinterpret_cast<uintptr_t>(probe) / 4);
}

Footprint measure() {
  Footprint f;
  PROCESS_MEMORY_COUNTERS pmc{};
  pmc.cb = sizeof pmc;
  if (K32GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) {
    f.pagefile_usage = static_cast<long long>(pmc.PagefileUsage);
    f.working_set = static_cast<long long>(pmc.WorkingSetSize);
  }
  // TlsAlloc gives the lowest free index; a leaked index per load pushes it up.
  f.lowest_free_tls = TlsAlloc();
  if (f.lowest_free_tls != TLS_OUT_OF_INDEXES) TlsFree(f.lowest_free_tls);
  f.handles = open_handles();
  return f;
}

// Whether some handle still holds one of the block files: an exclusive open then fails.
bool any_file_held(const HostFolder& folder, std::initializer_list<const char*> codes) {
  for (const char* code : codes) {
    HANDLE h = CreateFileA(folder.block_file(code).string().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return true;
    CloseHandle(h);
  }
  return false;
}

// One call as the host makes it; gives the value at the last bar, or NaN when the call
// broke the contract (wrong return value).
float call(VarnelEntry entry, const char* code, float slot, float mode) {
  constexpr int32_t bars = 8;
  float params[3] = {slot, mode, 0.0f};
  float buffer[bars] = {};
  uint32_t fields[record::kRecordSize / 4] = {};
  fields[record::kSecurityCode / 4] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code));
  fields[record::kBarCount / 4] = bars;
  fields[record::kParam1Start / 4] = static_cast<uint32_t>(-1);
  for (int n = 1; n <= 3; ++n) {
    fields[record::param_field(n) / 4] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&params[n - 1]));
  }
  fields[record::kResultBuffer / 4] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer));
  const int32_t returned = entry(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fields)));
  return returned == bars - 1 ? buffer[bars - 1] : __builtin_nanf("");
}

DWORD WINAPI collect_on_thread(void* entry) {
  call(reinterpret_cast<VarnelEntry>(entry), "S200", 1, 0);
  call(reinterpret_cast<VarnelEntry>(entry), "S100", 1, 0);
  return 0;
}

// One load, session and unload. Gives an empty string on success, else what went wrong.
std::string cycle(const char* dll, bool provoke_failure) {
  HMODULE module = LoadLibraryA(dll);
  if (module == nullptr) return "LoadLibraryA failed, error " + std::to_string(GetLastError());
  auto entry = reinterpret_cast<VarnelEntry>(reinterpret_cast<void*>(GetProcAddress(module, "_Varnel@4")));
  std::string fault;
  if (entry == nullptr) {
    fault = "no _Varnel@4";
  } else {
    call(entry, "993001", 1, 1);  // gathering
    call(entry, "993002", 1, 1);
    call(entry, "993001", 1, 1);  // completes the catalogue
    // Collecting on a thread of its own while this one queries another slot: the module's
    // lock lives and dies with each load, and a thread that called in leaves nothing behind.
    HANDLE collector = CreateThread(nullptr, 0, collect_on_thread, reinterpret_cast<void*>(entry), 0, nullptr);
    if (collector == nullptr) {
      fault = "CreateThread failed, error " + std::to_string(GetLastError());
    } else {
      const float other = call(entry, "993002", 2, 1);
      WaitForSingleObject(collector, INFINITE);
      CloseHandle(collector);
      if (other != 0.0f) fault = "an empty slot queried beside the collecting thread gave " + std::to_string(other);
    }
    if (provoke_failure) {
      float filed = 0, queried = 0;
      bool exhausted = false;
      {
        const MemoryExhaustion exhaustion;
        exhausted = MemoryExhaustion::nothing_left();
        filed = call(entry, "S200", kExhaustedSlot, 0);
      }
      // The failed filing changed nothing: the new slot is still empty.
      queried = call(entry, "993001", kExhaustedSlot, 1);
      if (!exhausted) {
        fault = "memory could not be exhausted";
      } else if (filed != 0.0f || queried != 0.0f) {
        fault = "a filing while memory was exhausted gave " + std::to_string(filed) + ", then its slot " +
                std::to_string(queried) + " (want 0, 0)";
      }
    }
    const float in_first = call(entry, "993001", 1, 1);
    const float in_second = call(entry, "993002", 1, 1);
    if (fault.empty() && (in_first != 2.0f || in_second != 1.0f)) {
      fault = "wrong tallies " + std::to_string(in_first) + ", " + std::to_string(in_second) + " (want 2, 1)";
    }
  }
  FreeLibrary(module);
  if (fault.empty() && GetModuleHandleA("Varnel1.dll") != nullptr) fault = "the module stayed loaded after FreeLibrary";
  return fault;
}

void print(const char* when, const Footprint& f) {
  std::printf("%-22s PagefileUsage %10lld  WorkingSet %10lld  lowest free TLS index %4lu  open handles %5lld\n",
              when, f.pagefile_usage, f.working_set, f.lowest_free_tls, f.handles);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s <path of Varnel1.dll> [cycles] [failure every N cycles]\n", argv[0]);
    return 2;
  }
  const char* dll = argv[1];
  const int cycles = argc >= 3 ? std::atoi(argv[2]) : 3000;
  const int failure_every = argc == 4 ? std::atoi(argv[3]) : 0;
  if (cycles <= kWarmUpCycles) {
    std::fprintf(stderr, "cycles must exceed the %d warm-up cycles\n", kWarmUpCycles);
    return 2;
  }
  const HostFolder blocks(exe_dir());
  if (!blocks.write_members("993001", {"S100", "S200"}) || !blocks.write_members("993002", {"S200"})) {
    std::fprintf(stderr, "cannot write the block files\n");
    return 1;
  }

  std::setvbuf(stdout, nullptr, _IONBF, 0);  // figures survive a crash of the process
  print("before the first load", measure());
  Footprint warm;
  const DWORD started = GetTickCount();
  for (int i = 1; i <= cycles; ++i) {
    const std::string fault = cycle(dll, failure_every > 0 && i % failure_every == 0);
    if (!fault.empty()) {
      std::printf("FAIL at cycle %d: %s\n", i, fault.c_str());
      print("then", measure());
      return 1;
    }
    if (i == kWarmUpCycles) {
      warm = measure();
      print(("after cycle " + std::to_string(i)).c_str(), warm);
    } else if (i % 500 == 0 && i != cycles) {
      print(("after cycle " + std::to_string(i)).c_str(), measure());  // the trend, should the process die
    }
  }
  const Footprint last = measure();
  print(("after cycle " + std::to_string(cycles)).c_str(), last);
  const long long growth = last.pagefile_usage - warm.pagefile_usage;
  std::printf("%d cycles in %lu ms; PagefileUsage grew by %lld bytes (%.1f bytes per cycle) after the warm-up\n",
              cycles, GetTickCount() - started, growth,
              static_cast<double>(growth) / (cycles - kWarmUpCycles));

  bool ok = true;
  if (warm.pagefile_usage == 0) {
    std::printf("FAIL: K32GetProcessMemoryInfo gave no PagefileUsage\n");
    ok = false;
  }
  if (growth > kMemoryAllowance) {
    std::printf("FAIL: memory grew by more than %lld bytes\n", kMemoryAllowance);
    ok = false;
  }
  if (last.lowest_free_tls != warm.lowest_free_tls) {
    std::printf("FAIL: TLS indexes are taken and not given back (lowest free %lu -> %lu)\n", warm.lowest_free_tls,
                last.lowest_free_tls);
    ok = false;
  }
  if (any_file_held(blocks, {"993001", "993002"})) {
    std::printf("FAIL: a block file is still held open\n");
    ok = false;
  }
  const long long handle_growth = last.handles - warm.handles;
  std::printf("open handles grew by %lld (%.2f per cycle; allowed: %lld in all)\n", handle_growth,
              static_cast<double>(handle_growth) / (cycles - kWarmUpCycles), kHandleAllowance);
  if (handle_growth > kHandleAllowance) {
    std::printf("FAIL: handles are left open (%lld -> %lld)\n", warm.handles, last.handles);
    ok = false;
  }
  std::printf(ok ? "OK\n" : "FAILED\n");
  return ok ? 0 : 1;
}
