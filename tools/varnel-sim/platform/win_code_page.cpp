/*
 * Converts names and text between UTF-16, UTF-8 and the system's ANSI code page, with UTF-16 as
 * the step between the other two.
 */
#include "platform/win_code_page.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "common/names.h"
#include "platform/win_paths.h"

namespace varnel_sim {

bool WinCodePage::from_utf16(const std::u16string& text, std::string& ansi) const {
  BOOL lossy = FALSE;
  ansi = WinPaths::to_ansi(std::wstring(text.begin(), text.end()), &lossy);
  // Text that comes back empty without being empty has failed as well; after a failure `ansi` is
  // empty, not partly spelled.
  if (!lossy && (!ansi.empty() || text.empty())) return true;
  ansi.clear();
  return false;
}

std::u16string WinCodePage::ansi_to_utf16(std::string_view ansi) const {
  if (ansi.empty()) return u"";
  // The first call only counts the units. The length is passed, so `ansi` needs no terminating
  // null.
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::u16string out(n > 0 ? n : 0, u'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), reinterpret_cast<wchar_t*>(&out[0]), n);
  return out;
}

std::string WinCodePage::ansi_to_utf8(std::string_view ansi) const { return utf16_to_utf8(ansi_to_utf16(ansi)); }

std::string WinCodePage::name() const { return "code page " + std::to_string(GetACP()); }

std::wstring WinCodePage::wide(std::string_view text) {
  // Windows' wchar_t is 16 bits wide, so units are copied one for one.
  const std::u16string units = WinCodePage().to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

std::string WinCodePage::from_wide(const std::wstring& wide) {
  return name_text(utf16_to_utf8(std::u16string(wide.begin(), wide.end())));
}

}  // namespace varnel_sim
