// system.h — the three services the engine needs from the operating system.
//
// One header, one file per platform (system_win32.cpp, system_posix.cpp); the engine is
// blind to which one it runs on. Paths are Windows paths on every platform: the POSIX
// build takes "\" as the separator so that the engine's path rule runs unchanged.
#pragma once

#include <cstdint>

#include "text/text_toolkit.h"

namespace varnel {

// The system's millisecond tick counter, its 32 bits read as a signed integer. It turns
// negative after about 24.8 days of uptime and wraps to 0 after about 49.7 days.
int32_t tick_count_ms();

// The directory of the host process's executable (not of this module), cut before its
// last separator; "" when the path has none or cannot be had. On Windows it is spelt as
// the ANSI file calls spell it, and read_whole_file opens a path that begins with it in the
// folder itself, also when that code page cannot spell the folder's name. Callers may
// cache it: it does not change while the module is loaded.
Text run_directory();

// The whole content of the file at `path`, or an empty byte string on any failure: empty
// path, missing file, a file another opener holds with write access, a file of 0 bytes or
// of 2^31 bytes or more (the full 64-bit size is taken, so 4 GiB + 100 bytes is not read
// as 100), a failed read. Opened for reading with sharing that lets others read but not
// write; read with one request; closed in every case. On Windows the path is in the code
// page of the ANSI file calls, opened as those calls open it, and at any length.
ByteString read_whole_file(TextView path);

}  // namespace varnel
