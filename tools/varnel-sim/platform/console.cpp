#include "platform/console.h"

#include "platform/watchdog.h"

namespace varnel_sim {

bool console_is_ours() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

bool is_console(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

void wait_for_key() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  raw_error("Press any key to close this window . . .");
  // Keys pressed while it ran are no answer to the question.
  FlushConsoleInputBuffer(input);
  INPUT_RECORD record;
  DWORD read = 0;
  while (ReadConsoleInputW(input, &record, 1, &read) && read == 1) {
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    // Shift, Ctrl and Alt alone are no key a person means.
    const WORD key = record.Event.KeyEvent.wVirtualKeyCode;
    if (key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU) break;
  }
  raw_error("\r\n");
}

}  // namespace varnel_sim
