// code_page.h — the system's ANSI code page, as the host's codes are spelled in it, and the
// conversions of the simulator's text (codes and names, common/names.h) for each output.
// The Windows build asks the system; tests and the native build use Latin-1, which maps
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
  // ANSI bytes to UTF-16 and to UTF-8, as the system's ANSI calls read them.
  virtual std::u16string ansi_to_utf16(std::string_view ansi) const = 0;
  virtual std::string ansi_to_utf8(std::string_view ansi) const = 0;
  // "code page 936", for messages.
  virtual std::string name() const = 0;

  // The simulator's text, codes and names alike, in UTF-8 (JSON, HTML) or UTF-16 (the
  // console, the system's file calls).
  std::string to_utf8(std::string_view text) const;
  std::u16string to_utf16(std::string_view text) const;
  // The text in the code page: a name's character it cannot spell becomes "?", and
  // `lossy` (when given) is set.
  std::string to_code_page(std::string_view text, bool* lossy = nullptr) const;
};

class Latin1CodePage : public CodePage {
 public:
  bool from_utf16(const std::u16string& text, std::string& ansi) const override;
  std::u16string ansi_to_utf16(std::string_view ansi) const override;
  std::string ansi_to_utf8(std::string_view ansi) const override;
  std::string name() const override { return "Latin-1"; }
};

}  // namespace varnel_sim
