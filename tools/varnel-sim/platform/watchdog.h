// watchdog.h — the watchdog thread and the crash handler of varnel-sim.exe (Windows only).
// Every 100 ms the watchdog checks that no call of the plug-in has run longer than
// --timeout, and when stderr is a terminal it redraws the progress line; the crash handler
// names the call that crashed. Both end the process with kExitCrashed.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/seams.h"

namespace varnel_sim {

// What the watchdog and the crash handler read: the session's progress, or the stage
// (loading, unloading) outside it.
struct Watch {
  std::atomic<Progress*> progress{nullptr};
  std::atomic<const char*> stage{nullptr};
  std::atomic<uint32_t> stage_started{0};
  uint32_t timeout_ms = 60000;
  bool show_progress = false;
  uint32_t progress_from = 0;  // tick from which the line is drawn: a run's first second has none
  HANDLE stop = nullptr;
  HANDLE thread = nullptr;
  bool progress_shown = false;
  size_t progress_width = 0;
  CRITICAL_SECTION drawing;    // one progress line at a time, ended before other output
  bool wait_at_exit = false;   // a window of its own stays until a key, even after a crash
};
extern Watch g_watch;

// Writes to stderr without the C runtime, which may be in any state when a handler runs.
void raw_error(const char* text);
LONG WINAPI on_crash(EXCEPTION_POINTERS* info);
void start_watchdog();
void stop_watchdog();

// stderr shared with the progress line, and the line itself while a session runs.
void console_line(const std::string& line);
void follow_progress(Progress& progress, bool show);
void stop_following_progress();

}  // namespace varnel_sim
