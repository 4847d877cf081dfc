#include "platform/win_error.h"

#include "platform/win_code_page.h"

namespace varnel_sim {

std::string system_message(DWORD code, const std::string& insert) {
  wchar_t* text = nullptr;
  // The message may hold "%1" for the file: fill it in rather than print it literally. In
  // UTF-16, so that a message in the system's language and the name in it show as they are.
  const std::wstring wide_insert = WinCodePage::wide(insert);
  const wchar_t* args[] = {wide_insert.c_str(), wide_insert.c_str(), wide_insert.c_str()};
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0,
                           reinterpret_cast<va_list*>(const_cast<wchar_t**>(args)));
  std::wstring message = n != 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && std::wstring(L"\r\n .").find(message.back()) != std::wstring::npos) message.pop_back();
  const std::string number = "error " + std::to_string(code);
  return message.empty() ? number : WinCodePage::from_wide(message) + " (" + number + ")";
}

}  // namespace varnel_sim
