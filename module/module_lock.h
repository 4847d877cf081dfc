// module_lock.h — the one process-wide lock that serialises the export's calls, so that a
// host calling from several threads at once gets the answers of some one-after-another
// order. Created at load and deleted at unload, both of which the system serialises with
// every call the host could make; entered and left only inside the export.
//
// The lock's logic is the same on every platform (module_lock.cpp): a count of the threads
// inside or waiting, changed by one interlocked operation, and a semaphore that a thread
// waits on only when the count says another is inside. So a call that meets no other costs
// one atomic operation to enter and one to leave, and no system call. The semaphore is the
// platform's (module_lock_win32.cpp: a Windows semaphore, which every Windows the plug-in
// runs on has; module_lock_posix.cpp: a POSIX one, so that the native tests and
// ThreadSanitizer run the same algorithm).
#pragma once

namespace varnel {

// At load. False when the system cannot give the lock's semaphore (old Windows may run out
// of memory here): the load must then fail, before any call can be made.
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

// The platform's part: a semaphore that starts at 0. create gives false when the system
// cannot make one; wait takes one count, blocking until there is one; post adds one.
bool create_lock_semaphore() noexcept;
void delete_lock_semaphore() noexcept;
void wait_lock_semaphore() noexcept;
void post_lock_semaphore() noexcept;

}  // namespace varnel
