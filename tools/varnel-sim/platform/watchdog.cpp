/*
 * Watches calls into the plug-in through one shared record, g_watch, which holds the current stage
 * or the session's progress. The thread behind start_watchdog reads it to find an overdue call and
 * to redraw the progress line; on_crash reads the same record to say where the process was.
 * Ordinary messages go through console_line, which shares the `drawing` lock with the redraw so
 * that the two never mix on stderr. follow_progress hands in the session and starts the thread if
 * need be; stop_following_progress takes the session out again but leaves the thread running until
 * stop_watchdog.
 */
#include "platform/watchdog.h"

#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/options.h"
#include "platform/console.h"
#include "platform/win_code_page.h"
#include "platform/win_output.h"
#include "platform/win_plugin.h"

namespace varnel_sim {

// Defining it does not set up `drawing`: that critical section must be initialised before the
// first console_line, follow_progress or stop_following_progress.
Watch g_watch;


void raw_error(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

namespace {

// "(querying, security "993001")" or "(loading)"; `security` null: the call started last.
void describe_where(char* out, size_t size, const char* security = nullptr) {
  const Progress* p = g_watch.progress.load();
  const char* stage = g_watch.stage.load();
  // A stage wins over the session's progress, and with neither set the text is "(starting)".
  if (stage != nullptr || p == nullptr) {
    std::snprintf(out, size, "(%s)", stage != nullptr ? stage : "starting");
  } else {
    std::snprintf(out, size, "(%s, security \"%s\")", p->phase.load(),
                  security != nullptr ? security : p->security.load());
  }
}

// The watchdog: every 100 ms it checks that no call has run longer than --timeout, and
// when stderr is a terminal it redraws the progress line about four times a second.
DWORD WINAPI watchdog(void*) {
  std::string last;
  // The wait is both the 100 ms beat and the way out: once `stop` is set it returns at once, and
  // the loop ends without another round.
  for (int round = 0; WaitForSingleObject(g_watch.stop, 100) == WAIT_TIMEOUT; ++round) {
    const uint32_t now = GetTickCount();
    Progress* p = g_watch.progress.load();
    const char* stage = g_watch.stage.load();
    const char* overdue = stage == nullptr && p != nullptr ? overdue_call(*p, now, g_watch.timeout_ms) : nullptr;
    const bool late = stage != nullptr ? now - g_watch.stage_started.load() > g_watch.timeout_ms : overdue != nullptr;
    if (late) {
      char where[512], text[1024];
      describe_where(where, sizeof where, overdue);
      // Ends the progress line first, so that the message starts on a line of its own.
      if (g_watch.progress_shown) raw_error("\r\n");
      std::snprintf(text, sizeof text, "varnel-sim: the plug-in did not return within %lu s %s\r\n",
                    static_cast<unsigned long>(g_watch.timeout_ms / 1000), where);
      raw_error(text);
      if (g_watch.wait_at_exit) wait_for_key();
      // The call that hangs may never give its thread back, so the process is ended from here,
      // without the clean-up of a normal exit.
      TerminateProcess(GetCurrentProcess(), kExitCrashed);
    }
    // The signed difference holds across the wrap of the tick count: 400 ms into a run it is -600,
    // and nothing is drawn yet.
    if (g_watch.show_progress && round % 2 == 1 && static_cast<int32_t>(now - g_watch.progress_from) >= 0) {
      EnterCriticalSection(&g_watch.drawing);
      // Read again under the lock, because the session may have ended since the load above.
      if ((p = g_watch.progress.load()) != nullptr) {
        std::string line = format_progress(*p);
        // Padding to the longer of the two lines wipes what the last one left: 30 characters after
        // 40 are filled up to 40. `last` keeps the unpadded text, so the width can shrink again on
        // the next draw.
        const size_t width = std::max(line.size(), last.size());
        last = line;
        line.resize(width, ' ');
        raw_error(("\r" + line).c_str());
        g_watch.progress_shown = true;
        g_watch.progress_width = width;
      }
      LeaveCriticalSection(&g_watch.drawing);
    }
  }
  return 0;
}

}  // namespace

LONG WINAPI on_crash(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* e = info->ExceptionRecord;
  char module_name[MAX_PATH] = "an unknown module";
  HMODULE module = nullptr;
  // The module is looked up by the faulting address, without adding a reference, so there is
  // nothing to release.
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<const char*>(e->ExceptionAddress), &module)) {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(module, path, sizeof path);
    // The later separator marks where the file name starts; a path without one is shown whole.
    const char* base = n > 0 ? std::max(std::strrchr(path, '\\'), std::strrchr(path, '/')) : nullptr;
    if (n > 0) std::snprintf(module_name, sizeof module_name, "%s", base != nullptr ? base + 1 : path);
  }
  const DWORD code = e->ExceptionCode;
  const char* what = code == EXCEPTION_ACCESS_VIOLATION    ? " (access violation)"
                     : code == EXCEPTION_STACK_OVERFLOW    ? " (stack overflow)"
                     : code == EXCEPTION_INT_DIVIDE_BY_ZERO ? " (division by zero)"
                     : code == EXCEPTION_ILLEGAL_INSTRUCTION ? " (illegal instruction)"
                                                            : "";
  char where[512], text[1024];
  describe_where(where, sizeof where);
  if (g_watch.progress_shown) raw_error("\r\n");
  std::snprintf(text, sizeof text, "varnel-sim: the plug-in crashed: exception 0x%08lX%s at 0x%08lX in %s %s\r\n",
                static_cast<unsigned long>(code), what, static_cast<unsigned long>(address_of(e->ExceptionAddress)),
                module_name, where);
  raw_error(text);
  if (g_watch.wait_at_exit) wait_for_key();
  TerminateProcess(GetCurrentProcess(), kExitCrashed);
  return EXCEPTION_EXECUTE_HANDLER;
}

void start_watchdog() {
  if (g_watch.thread != nullptr) return;
  // Manual reset, so the event stays set once stop_watchdog has signalled it.
  g_watch.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_watch.thread = CreateThread(nullptr, 0, watchdog, nullptr, 0, nullptr);
}

void stop_watchdog() {
  if (g_watch.thread == nullptr) return;
  SetEvent(g_watch.stop);
  // The thread must be gone before the event it waits on is closed.
  WaitForSingleObject(g_watch.thread, INFINITE);
  CloseHandle(g_watch.thread);
  CloseHandle(g_watch.stop);
  g_watch.thread = nullptr;
  if (g_watch.progress_shown) raw_error("\r\n");
  g_watch.progress_shown = false;
}

// A message goes above the progress line: the line is wiped and drawn again below it. A
// name that the code page cannot spell in a file or a pipe is said once.
void console_line(const std::string& line) {
  EnterCriticalSection(&g_watch.drawing);
  // Blanks over the old width wipe the line. progress_shown stays true, since the next redraw puts
  // the line back.
  if (g_watch.progress_shown) raw_error(("\r" + std::string(g_watch.progress_width, ' ') + "\r").c_str());
  std::fflush(stderr);
  bool lossy = false;
  std::string ignored;
  write_standard(STD_ERROR_HANDLE, line + "\r\n", ReportText::kCodePage, lossy, ignored);
  static bool lossy_said = false;
  if (lossy && !lossy_said) {
    lossy_said = true;
    write_standard(STD_ERROR_HANDLE,
                   "varnel-sim: note: each \"?\" in a name above is a character that " + WinCodePage().name() +
                       " (Windows' language setting for programs) cannot spell; the console window, the JSON and the "
                       "HTML report show every name as it is\r\n",
                   ReportText::kCodePage, lossy, ignored);
  }
  LeaveCriticalSection(&g_watch.drawing);
}

// The watchdog also draws the progress line, on a terminal only, from the run's first
// second on: so a run that is done at once shows none.
void follow_progress(Progress& progress, bool show) {
  g_watch.show_progress = show && _isatty(_fileno(stderr));
  g_watch.progress_from = GetTickCount() + 1000;
  // Kept as a pointer, so `progress` must live until stop_following_progress has returned.
  g_watch.progress = &progress;
  start_watchdog();
}

void stop_following_progress() {
  // Lets a redraw under way finish before the pointer is cleared.
  EnterCriticalSection(&g_watch.drawing);
  g_watch.progress = nullptr;
  if (g_watch.progress_shown) raw_error("\r\n");
  g_watch.progress_shown = false;
  LeaveCriticalSection(&g_watch.drawing);
}

}  // namespace varnel_sim
