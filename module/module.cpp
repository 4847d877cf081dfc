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
      return TRUE;
    default:
      return TRUE;
  }
}
