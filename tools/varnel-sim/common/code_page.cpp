/*
 * Turns text that mixes code-page bytes and UTF-8 stretches into a single encoding. Each
 * conversion lets for_each_run cut the text, sends ANSI runs to the virtual calls that a concrete
 * code page supplies, and appends the results in order. The Latin-1 class supplies those calls by
 * carrying each value over unchanged.
 */
#include "common/code_page.h"

#include "common/names.h"

namespace varnel_sim {

std::string CodePage::to_utf8(std::string_view text) const {
  std::string out;
  for_each_run(text, [&](std::string_view ansi) { out += ansi_to_utf8(ansi); }, [&](std::string_view utf8) { out += utf8; });
  return out;
}

std::u16string CodePage::to_utf16(std::string_view text) const {
  std::u16string out, units;
  for_each_run(
      text, [&](std::string_view ansi) { out += ansi_to_utf16(ansi); },
      [&](std::string_view utf8) {
        utf8_to_utf16(utf8, units);
        out += units;
      });
  return out;
}

std::string CodePage::to_code_page(std::string_view text, bool* lossy) const {
  std::string out, ansi;
  std::u16string units;
  for_each_run(
      text, [&](std::string_view bytes) { out += bytes; },
      [&](std::string_view utf8) {
        utf8_to_utf16(utf8, units);
        // One character at a time, so that each one the code page lacks is one "?".
        for (size_t i = 0; i < units.size(); ++i) {
          // U+1F600 is the two units D83D DE00; taking them together gives one "?" where single
          // units would give two. A high surrogate that ends the run stays alone.
          const bool pair = units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size();
          const std::u16string character = units.substr(i, pair ? 2 : 1);
          if (pair) ++i;
          if (from_utf16(character, ansi)) {
            out += ansi;
          } else {
            out += '?';
            if (lossy != nullptr) *lossy = true;
          }
        }
      });
  return out;
}

bool Latin1CodePage::from_utf16(const std::u16string& text, std::string& ansi) const {
  ansi.clear();
  for (char16_t unit : text) {
    // On failure ansi keeps the units converted so far, so use it only after true.
    if (unit > 0xFF) return false;
    ansi += static_cast<char>(unit);
  }
  return true;
}

std::u16string Latin1CodePage::ansi_to_utf16(std::string_view ansi) const {
  std::u16string out;
  // Reading through unsigned char keeps byte 0xE9 at U+00E9; a signed char would widen to U+FFE9.
  for (unsigned char c : ansi) out += static_cast<char16_t>(c);
  return out;
}

std::string Latin1CodePage::ansi_to_utf8(std::string_view ansi) const { return utf16_to_utf8(ansi_to_utf16(ansi)); }

}  // namespace varnel_sim
