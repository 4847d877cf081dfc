// Host memory on Windows: the host's record lies in our own address space.
#include <cstring>

#include "host/host_memory.h"

namespace varnel {
namespace {
inline const void* ptr(HostAddress a) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(a)); }
}  // namespace

int32_t host_read_int32(HostAddress a) {
  int32_t v;
  // memcpy works at any alignment and breaks no aliasing rule, which dereferencing a cast pointer
  // could do.
  std::memcpy(&v, ptr(a), 4);
  return v;
}

float host_read_float32(HostAddress a) {
  float v;
  std::memcpy(&v, ptr(a), 4);
  return v;
}

void host_copy_bytes(HostAddress a, void* dst, uint32_t n) { std::memcpy(dst, ptr(a), n); }

Text text_at_address(HostAddress a) {
  // Address 0 is answered here, so the constructor below is not handed a null pointer.
  if (a == 0) return Text();
  return Text(static_cast<const char*>(ptr(a)));
}

void write_at_address(float value, HostAddress a, int32_t n) {
  // An n outside 0 to 3, such as -1 or 7, means all four bytes.
  const uint32_t count = (n >= 0 && n < 4) ? static_cast<uint32_t>(n) : 4u;
  std::memcpy(const_cast<void*>(ptr(a)), &value, count);
}

}  // namespace varnel
