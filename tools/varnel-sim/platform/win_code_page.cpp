#include "platform/win_code_page.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "common/names.h"

namespace varnel_sim {

bool WinCodePage::from_utf16(const std::u16string& text, std::string& ansi) const {
  ansi.clear();
  if (text.empty()) return true;
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  const UINT cp = GetACP();
  BOOL lossy = FALSE;
  // UTF-8 as the ANSI code page holds every character; the flags are refused for it.
  const DWORD flags = cp == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL* lossy_ptr = cp == CP_UTF8 ? nullptr : &lossy;
  const int n = WideCharToMultiByte(cp, flags, wide, length, nullptr, 0, nullptr, lossy_ptr);
  if (n <= 0 || lossy) return false;
  ansi.resize(n);
  WideCharToMultiByte(cp, flags, wide, length, &ansi[0], n, nullptr, lossy_ptr);
  return !lossy;
}

std::u16string WinCodePage::ansi_to_utf16(std::string_view ansi) const {
  if (ansi.empty()) return u"";
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::u16string out(n > 0 ? n : 0, u'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), reinterpret_cast<wchar_t*>(&out[0]), n);
  return out;
}

std::string WinCodePage::ansi_to_utf8(std::string_view ansi) const { return utf16_to_utf8(ansi_to_utf16(ansi)); }

std::string WinCodePage::name() const { return "code page " + std::to_string(GetACP()); }

std::wstring WinCodePage::wide(std::string_view text) {
  const std::u16string units = WinCodePage().to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

std::string WinCodePage::from_wide(const std::wstring& wide) {
  return name_text(utf16_to_utf8(std::u16string(wide.begin(), wide.end())));
}

}  // namespace varnel_sim
