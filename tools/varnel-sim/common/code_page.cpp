/*
 * Converts UTF-16 to Latin-1 and Latin-1 to UTF-8, relying on each byte being its own code point.
 */
#include "common/code_page.h"

namespace varnel_sim {

bool Latin1CodePage::from_utf16(const std::u16string& text, std::string& ansi) const {
  ansi.clear();
  for (char16_t unit : text) {
    if (unit > 0xFF) return false;
    ansi += static_cast<char>(unit);
  }
  return true;
}

std::string Latin1CodePage::to_utf8(std::string_view ansi) const {
  std::string out;
  for (unsigned char c : ansi) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // 0xE9 becomes 0xC3 0xA9: two high bits, then six low ones.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace varnel_sim
