/*
 * Turns a Windows error code into one phrase: the system's own text, trimmed at its end, followed
 * by the number.
 */
#include "platform/win_error.h"

#include <cstring>

namespace varnel_sim {

std::string system_message(DWORD code, const std::string& insert) {
  char* text = nullptr;
  // The message may hold "%1" for the file: fill it in rather than print it literally.
  const char* args[] = {insert.c_str(), insert.c_str(), insert.c_str()};
  // The system allocates the buffer and stores its address in text, which is why LocalFree has to
  // release it.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                           nullptr, code, 0, reinterpret_cast<char*>(&text), 0,
                           reinterpret_cast<va_list*>(const_cast<char**>(args)));
  std::string message = n != 0 && text != nullptr ? std::string(text, n) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && std::strchr("\r\n .", message.back()) != nullptr) message.pop_back();
  // Without a system text the number stands alone, as in "error 2".
  const std::string number = "error " + std::to_string(code);
  return message.empty() ? number : message + " (" + number + ")";
}

}  // namespace varnel_sim
