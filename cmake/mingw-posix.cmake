# Cross toolchain for the Windows test programs: i686 MinGW-w64, posix thread model
# (GoogleTest needs std::mutex). Test programs run under Wine through the emulator.
set(MINGW_THREAD_MODEL posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
