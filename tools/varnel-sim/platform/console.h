// console.h — the console as Windows describes it to varnel-sim.exe: whether it was made for
// the simulator alone (Explorer opened a window to start it) and which standard handles
// are that console; and the wait for a key that keeps such a window open to be read.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace varnel_sim {

// The console's only process is this one: no shell shares it, so it closes when we end.
bool console_is_ours();
// The standard handle `which` (STD_INPUT_HANDLE, ...) is a console, not a pipe or a file.
bool is_console(DWORD which);
// Says so on stderr and returns once a key is pressed. Win32 calls only, so the crash
// handler and the watchdog may wait too.
void wait_for_key();

}  // namespace varnel_sim
