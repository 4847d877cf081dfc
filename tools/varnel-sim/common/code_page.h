// code_page.h — the system's ANSI code page, as the host's codes are spelled in it. The
// Windows build asks the system; tests and the native build use Latin-1, which maps
// U+0000..U+00FF to the byte of the same value.
#pragma once

#include <string>
#include <string_view>

namespace varnel_sim {

class CodePage {
 public:
  virtual ~CodePage() = default;
  // UTF-16 text to ANSI bytes; false when a character has no exact form in the code page.
  virtual bool from_utf16(const std::u16string& text, std::string& ansi) const = 0;
  // ANSI bytes to UTF-8, for output formats that need Unicode (JSON).
  virtual std::string to_utf8(std::string_view ansi) const = 0;
  // "code page 936", for messages.
  virtual std::string name() const = 0;
};

class Latin1CodePage : public CodePage {
 public:
  bool from_utf16(const std::u16string& text, std::string& ansi) const override;
  std::string to_utf8(std::string_view ansi) const override;
  std::string name() const override { return "Latin-1"; }
};

}  // namespace varnel_sim
