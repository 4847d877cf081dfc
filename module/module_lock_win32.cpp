// The module lock on Windows: one critical section.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "module/module_lock.h"

namespace varnel {
namespace {
CRITICAL_SECTION g_section;

// A call takes microseconds, so a thread that finds the lock taken spins this many rounds
// before it sleeps. The high bit makes Windows XP and 2003 allocate the section's wait event
// now, so that a failure shows here, at load, and entering can never fail; later Windows
// ignores that bit and never fails.
constexpr DWORD kSpinCount = 0x80000000u | 4000u;
}  // namespace

bool create_module_lock() noexcept { return InitializeCriticalSectionAndSpinCount(&g_section, kSpinCount) != 0; }
void delete_module_lock() noexcept { DeleteCriticalSection(&g_section); }
void enter_module_lock() noexcept { EnterCriticalSection(&g_section); }
void leave_module_lock() noexcept { LeaveCriticalSection(&g_section); }

}  // namespace varnel
