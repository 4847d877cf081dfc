// A stand-in for a broken plug-in, for the simulator's own checks: it writes the first
// result element instead of the last. Built twice as Varnel1.dll: once exporting this as
// _Varnel@4 (wrong_write.def), once under the undecorated name "Varnel" only
// (undecorated.def), which a host cannot find.
#include <cstdint>
#include <cstring>

extern "C" int32_t __stdcall Varnel(uint32_t record) {
  const auto* fields = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(record));
  const auto bar_count = static_cast<int32_t>(fields[5]);            // offset 20
  auto* results = reinterpret_cast<float*>(static_cast<uintptr_t>(fields[13]));  // offset 52
  const float value = 1.0f;
  std::memcpy(&results[0], &value, sizeof value);
  return bar_count - 1;
}
