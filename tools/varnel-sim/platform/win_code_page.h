// win_code_page.h — the system's ANSI code page, the one the host's codes are spelled in
// and the one the plug-in's ANSI file calls convert through (Windows only).
#pragma once

#include <string>
#include <string_view>

#include "common/code_page.h"

namespace varnel_sim {

class WinCodePage : public CodePage {
 public:
  bool from_utf16(const std::u16string& text, std::string& ansi) const override;
  std::u16string ansi_to_utf16(std::string_view ansi) const override;
  std::string ansi_to_utf8(std::string_view ansi) const override;
  std::string name() const override;

  // The simulator's text as the system's calls take it; `wide` of a name from the system.
  static std::wstring wide(std::string_view text);
  static std::string from_wide(const std::wstring& wide);
};

}  // namespace varnel_sim
