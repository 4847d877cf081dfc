// Host memory on Windows: the host's record lies in our own address space. The primitives
// of host_memory.h, each a plain access, inline; included by it only.
#pragma once

#include <cstdint>
#include <cstring>

#include "text/text_toolkit.h"

namespace varnel {

namespace host_detail {
inline const char* pointer(HostAddress a) { return reinterpret_cast<const char*>(static_cast<uintptr_t>(a)); }
}  // namespace host_detail

inline int32_t host_read_int32(HostAddress a) {
  int32_t v;
  std::memcpy(&v, host_detail::pointer(a), 4);
  return v;
}

inline float host_read_float32(HostAddress a) {
  float v;
  std::memcpy(&v, host_detail::pointer(a), 4);
  return v;
}

inline void host_copy_bytes(HostAddress a, void* dst, uint32_t n) { std::memcpy(dst, host_detail::pointer(a), n); }

inline Text text_at_address(HostAddress a) { return a == 0 ? Text() : Text(host_detail::pointer(a)); }

inline TextView text_view_at_address(HostAddress a, Text&) {
  if (a == 0) return TextView();
  const char* t = host_detail::pointer(a);
  // Codes are a few bytes: counted here, not by a library call. (The empty asm keeps the
  // compiler from making the loop a call to strlen.)
  size_t n = 0;
  while (t[n] != 0) {
    ++n;
    asm("" : "+r"(n));
  }
  return TextView(t, n);
}

inline void write_bits_at_address(uint32_t bits, HostAddress a, int32_t n) {
  const uint32_t count = (n >= 0 && n < 4) ? static_cast<uint32_t>(n) : 4u;
  std::memcpy(const_cast<char*>(host_detail::pointer(a)), &bits, count);
}

inline void write_at_address(float value, HostAddress a, int32_t n) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  write_bits_at_address(bits, a, n);
}

}  // namespace varnel
