# Cross toolchain for the shipped modules (Varnel1.dll, varnel-sim.exe): i686 MinGW-w64,
# win32 thread model. The posix model links winpthreads, whose TLS index is never freed
# and so runs a host that loads and unloads the plug-in many times out of TLS slots.
set(MINGW_THREAD_MODEL win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
