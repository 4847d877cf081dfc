// Stand-ins for broken plug-ins, for the simulator's own checks. Built once per behaviour
// as Varnel1.dll:
//   FAKE_WRONG_WRITE  writes the first result element instead of the last (wrong_write.def)
//   FAKE_UNDECORATED  the same, exported as "Varnel" only, which a host cannot find
//   FAKE_CRASHING     writes to a page it may not touch when called for SH600005 (not
//                     page 0: Wine may map the lowest pages for old DOS programs)
//   FAKE_HANGING      never returns when called for SH600005
//   FAKE_READS_ALL    answers 1 for every call, as a plug-in that reached every block file
//                     and found a stock in each would (reads_all.def)
// The last two answer every other call correctly (0.0 at the last bar), so the simulator
// gets as far as the named security.
#include <windows.h>

#include <cstdint>
#include <cstring>

extern "C" int32_t __stdcall Varnel(uint32_t record) {
  const auto* fields = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(record));
  const auto* code = reinterpret_cast<const char*>(static_cast<uintptr_t>(fields[3]));  // offset 12
  const auto bar_count = static_cast<int32_t>(fields[5]);                                // offset 20
  auto* results = reinterpret_cast<float*>(static_cast<uintptr_t>(fields[13]));          // offset 52
#if defined(FAKE_READS_ALL)
  (void)code;
  const float value = 1.0f;
  std::memcpy(&results[bar_count - 1], &value, sizeof value);
#elif defined(FAKE_CRASHING) || defined(FAKE_HANGING)
  if (code != nullptr && std::strcmp(code, "SH600005") == 0) {
#if defined(FAKE_CRASHING)
    void* no_access = VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS);
    *static_cast<volatile int*>(no_access) = 1;
#else
    for (;;) Sleep(1000);
#endif
  }
  const float value = 0.0f;
  std::memcpy(&results[bar_count - 1], &value, sizeof value);
#else
  (void)code;
  const float value = 1.0f;
  std::memcpy(&results[0], &value, sizeof value);
#endif
  return bar_count - 1;
}
