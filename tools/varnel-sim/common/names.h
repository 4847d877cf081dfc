// names.h — how one text holds both kinds of string the simulator shows. A code is the
// bytes of the system's ANSI code page that the host hands the plug-in; the name of a file
// or folder may hold any character, and no code page spells them all. So a name keeps its
// ASCII characters as they are and carries each run of other characters in UTF-8 between
// two zero bytes (its marks):
//
//   name_text("C:\\M\xC3\xA4rkte\\a.txt") == std::string("C:\\M\0\xC3\xA4\0rkte\\a.txt", 16)
//
// No code holds a zero byte (the plug-in cuts a member text at the first one, and a list
// line that holds one gives no code), nor does any file name, so the marks cannot be
// mistaken: a message may join codes and names, and every output shows each as it is
// (JSON and HTML in UTF-8, the console in UTF-16, a file or a pipe in the code page, where
// a character it cannot spell becomes "?"). A "\" or "/" of a name is always a separator,
// as no byte of a marked run is below 0x80 and no ANSI lead byte stands before it.
#pragma once

#include <string>
#include <string_view>

namespace varnel_sim {

// `utf8` (a name as the system spells it, or a message that holds one) as name text.
std::string name_text(std::string_view utf8);

// Whether `text` holds a marked run: a character that only a name can hold.
inline bool has_marked_run(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Calls code_page(bytes) for each run of `text` outside the marks and utf8(bytes) for each
// marked run, in order. An unclosed mark runs to the end.
template <typename CodePageRun, typename Utf8Run>
void for_each_run(std::string_view text, CodePageRun code_page, Utf8Run utf8) {
  for (size_t at = 0; at < text.size();) {
    const size_t mark = text.find('\0', at);
    if (mark != at) code_page(text.substr(at, mark == std::string_view::npos ? std::string_view::npos : mark - at));
    if (mark == std::string_view::npos) return;
    const size_t end = text.find('\0', mark + 1);
    utf8(text.substr(mark + 1, end == std::string_view::npos ? std::string_view::npos : end - mark - 1));
    at = end == std::string_view::npos ? text.size() : end + 1;
  }
}

// Decodes UTF-8 into UTF-16; false for bytes that are no well-formed UTF-8 (overlong forms,
// surrogates and values past U+10FFFF included).
bool utf8_to_utf16(std::string_view bytes, std::u16string& out);
// Well-formed UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

}  // namespace varnel_sim
