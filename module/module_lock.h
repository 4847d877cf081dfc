// module_lock.h — the one process-wide lock that serialises the export's calls, so that a
// host calling from several threads at once gets the answers of some one-after-another
// order. Created at load and deleted at unload, both of which the system serialises with
// every call the host could make; entered and left only inside the export.
//
// One header, one file per platform: module_lock_win32.cpp (a critical section, which every
// Windows the plug-in runs on has), module_lock_posix.cpp (a mutex: the native tests and
// ThreadSanitizer run the same serialising code over it).
#pragma once

namespace varnel {

// At load. False when the system cannot give the lock (old Windows may run out of memory
// here): the load must then fail, before any call can be made.
bool create_module_lock() noexcept;
// At unload, once for every create_module_lock that gave true.
void delete_module_lock() noexcept;
void enter_module_lock() noexcept;
void leave_module_lock() noexcept;

#ifndef _WIN32
// Native builds only, for tests: the next create_module_lock gives false, as an old Windows
// out of memory would.
void fail_next_module_lock() noexcept;
#endif

}  // namespace varnel
