// host_memory.h — the primitives through which the module touches the host's memory.
//
// Windows: a host address is a pointer in our own process (the host loaded us into it), and
// each primitive is a plain access, defined inline (host_memory_win32.h): a call reads a
// dozen fields of its record, and a function call for each would cost more than the reads.
// Native builds: addresses index a simulated 32-bit address space (simulated_memory.h) that
// tests fill byte for byte, so the record layout is tested on any machine.
// Address arithmetic is 32-bit and wraps. Nothing here validates an address: callers test
// for 0 where the module's rules say so; the host guarantees the rest.
#pragma once

#include <cstdint>

#include "text/text_toolkit.h"

namespace varnel {

using HostAddress = uint32_t;

#ifdef _WIN32
}  // namespace varnel
#include "host/host_memory_win32.h"
#else

int32_t host_read_int32(HostAddress a);
float host_read_float32(HostAddress a);
// Copies n bytes from the host address into dst.
void host_copy_bytes(HostAddress a, void* dst, uint32_t n);
// A copy of the zero-terminated text at the address; address 0 gives "".
Text text_at_address(HostAddress a);
// The zero-terminated text at the address, for the length of a call: a view of the host's
// own bytes where they are directly readable (Windows), else of a copy made into `scratch`.
// Address 0 gives "".
TextView text_view_at_address(HostAddress a, Text& scratch);
// Writes value's four bytes (IEEE single, little-endian) at the address; with 0 <= n < 4
// only the first n of them. write_bits_at_address takes the four bytes as a 32-bit word.
void write_at_address(float value, HostAddress a, int32_t n);
void write_bits_at_address(uint32_t bits, HostAddress a, int32_t n);

}  // namespace varnel
#endif
