// host_memory.h — the five primitives through which the module touches the host's memory.
//
// Windows: a host address is a pointer in our own process (the host loaded us into it).
// Native builds: addresses index a simulated 32-bit address space (simulated_memory.h) that
// tests fill byte for byte, so the record layout is tested on any machine.
// Address arithmetic is 32-bit and wraps. Nothing here validates an address: callers test
// for 0 where the module's rules say so; the host guarantees the rest.
#pragma once

#include <cstdint>

#include "text/text_toolkit.h"

namespace varnel {

using HostAddress = uint32_t;

int32_t host_read_int32(HostAddress a);
float host_read_float32(HostAddress a);
// Copies n bytes from the host address into dst.
void host_copy_bytes(HostAddress a, void* dst, uint32_t n);
// A copy of the zero-terminated text at the address; address 0 gives "".
Text text_at_address(HostAddress a);
// Writes value's four bytes (IEEE single, little-endian) at the address; with 0 <= n < 4
// only the first n of them.
void write_at_address(float value, HostAddress a, int32_t n);

}  // namespace varnel
