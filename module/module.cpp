// The DLL's boundary: DllMain ties the engine's life to process attach and detach, and
// _Varnel@4 (stdcall, one 32-bit record address) hands each host call to the engine.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "module/module_lifetime.h"

// libstdc++ defines this (it frees the emergency exception pool) but declares it in no
// public header.
namespace __gnu_cxx {
void __freeres() noexcept;
}

// The C++ run-time's per-thread exception state. The static run-time keeps it in emulated
// thread-local storage whose key and lock it creates on the first exception thrown in a
// load and never frees: every load that ever ran out of memory would leave a TLS index and
// a handle behind, and a host that reloads the plug-in runs out of TLS indexes after about
// a thousand such loads. One static state serves every thread, because no two threads can
// use it at once: the module throws and catches only inside a call of the export, under the
// module lock that serialises calls and with every exception caught before the lock is left
// (call_engine), and at load, which the system serialises with everything else and which
// no call can overlap. So the state is empty whenever the lock is free. Defining these here
// keeps the run-time's own versions out of the link.
namespace {
struct ExceptionGlobals {
  void* caught_exceptions;
  unsigned int uncaught_exceptions;
};
ExceptionGlobals g_exception_globals = {nullptr, 0};
}  // namespace

extern "C" void* __cxa_get_globals() noexcept { return &g_exception_globals; }
extern "C" void* __cxa_get_globals_fast() noexcept { return &g_exception_globals; }

// The semaphores of the statically linked run-time. On this thread model each of its
// mutexes is a counter and a semaphore made when the mutex is set up, and two are set up at
// every load and never destroyed: libgcc's unwinder's, which guards this module's
// registered exception frames, and libstdc++'s for its emergency exception pool. Left
// alone, every load would leave a semaphore handle behind in the host. So the link routes
// the run-time's CreateSemaphoreW and its mutex destructors through the wrappers below
// (--wrap, CMakeLists.txt): the module knows every semaphore the run-time made and did not
// close, and closes them at unload, after the last code that could wait on one. By then no
// other thread can be inside the module, and an uncontended lock or unlock (the frames'
// deregistration after DllMain takes one) never touches the semaphore.
namespace {
using CreateSemaphoreFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR);
// More than the run-time makes in a load; any beyond are left open, as without this.
HANDLE g_runtime_semaphores[16];
int g_runtime_semaphore_count = 0;

void forget_semaphore(void* semaphore) {
  for (int i = 0; i < g_runtime_semaphore_count; ++i) {
    if (g_runtime_semaphores[i] == semaphore) g_runtime_semaphores[i--] = g_runtime_semaphores[--g_runtime_semaphore_count];
  }
}

HANDLE WINAPI create_runtime_semaphore(LPSECURITY_ATTRIBUTES security, LONG initial, LONG most, LPCWSTR name);

void close_runtime_semaphores() {
  for (int i = 0; i < g_runtime_semaphore_count; ++i) CloseHandle(g_runtime_semaphores[i]);
  g_runtime_semaphore_count = 0;
}

// The run-time's mutex types, as far as their semaphores go.
struct RuntimeMutex {
  long counter;
  void* sema;
};
struct RuntimeRecursiveMutex {
  long counter;
  long depth;
  unsigned long owner;
  void* sema;
};
}  // namespace

// The import the run-time calls through, and the system's own behind it.
extern "C" CreateSemaphoreFunction real_create_semaphore __asm__("___real__imp__CreateSemaphoreW@16");
extern "C" CreateSemaphoreFunction wrapped_create_semaphore __asm__("___wrap__imp__CreateSemaphoreW@16");
CreateSemaphoreFunction wrapped_create_semaphore = create_runtime_semaphore;

namespace {
HANDLE WINAPI create_runtime_semaphore(LPSECURITY_ATTRIBUTES security, LONG initial, LONG most, LPCWSTR name) {
  const HANDLE semaphore = real_create_semaphore(security, initial, most, name);
  if (semaphore != nullptr && g_runtime_semaphore_count < 16) g_runtime_semaphores[g_runtime_semaphore_count++] = semaphore;
  return semaphore;
}
}  // namespace

extern "C" void __real___gthr_win32_mutex_destroy(RuntimeMutex* mutex);
extern "C" void __real___gthr_win32_recursive_mutex_destroy(RuntimeRecursiveMutex* mutex);
extern "C" void __wrap___gthr_win32_mutex_destroy(RuntimeMutex* mutex) {
  forget_semaphore(mutex->sema);
  __real___gthr_win32_mutex_destroy(mutex);
}
extern "C" void __wrap___gthr_win32_recursive_mutex_destroy(RuntimeRecursiveMutex* mutex) {
  forget_semaphore(mutex->sema);
  __real___gthr_win32_recursive_mutex_destroy(mutex);
}

// Hosts are built with other compilers and guarantee only 4-byte stack alignment, while
// our code may keep SSE values on the stack: both entry points realign it.
extern "C" __attribute__((force_align_arg_pointer)) int32_t __stdcall Varnel(uint32_t record) {
  return varnel::call_engine(record);
}

extern "C" __attribute__((force_align_arg_pointer)) BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason,
                                                                         LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(instance);
      return varnel::module_init() == 1 ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      varnel::release_engine_globals();
      // libstdc++ keeps an emergency exception pool per load; a host that loads and unloads
      // us thousands of times would otherwise lose it every time.
      __gnu_cxx::__freeres();
      close_runtime_semaphores();
      return TRUE;
    default:
      return TRUE;
  }
}
