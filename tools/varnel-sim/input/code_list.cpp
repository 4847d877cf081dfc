#include "input/code_list.h"

#include <algorithm>

#include "common/names.h"
#include "engine/block_code.h"
#include "engine/text_interner.h"

namespace varnel_sim {

void LineEvent::add(int line) {
  ++count;
  if (first_lines.size() < kFirstLines) first_lines.push_back(line);
}

bool CodeList::has_warnings() const {
  return empty_field.count + duplicates.count + unencodable.count + bad_encoding.count + not_block_code.count > 0;
}

namespace {

enum class Encoding { kAnsi, kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be };

// True when every surrogate of `text` is one half of a pair.
bool well_formed_utf16(const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

Encoding detect_encoding(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return Encoding::kUtf8Bom;
  if (bytes.substr(0, 2) == "\xFF\xFE") return Encoding::kUtf16Le;
  if (bytes.substr(0, 2) == "\xFE\xFF") return Encoding::kUtf16Be;
  bool high = false;
  for (char c : bytes) high = high || static_cast<unsigned char>(c) >= 0x80;
  std::u16string ignored;
  return high && utf8_to_utf16(bytes, ignored) ? Encoding::kUtf8 : Encoding::kAnsi;
}

const char* encoding_name(Encoding e) {
  switch (e) {
    case Encoding::kAnsi: return "ANSI";
    case Encoding::kUtf8: return "UTF-8";
    case Encoding::kUtf8Bom: return "UTF-8 with byte-order mark";
    case Encoding::kUtf16Le: return "UTF-16LE";
    case Encoding::kUtf16Be: return "UTF-16BE";
  }
  return "";
}

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }
bool is_separator(char16_t c) { return c == u',' || c == u'\t' || c == u';'; }

template <typename Str>
Str trim(const Str& s) {
  size_t first = 0, last = s.size();
  while (first < last && is_blank(s[first])) ++first;
  while (last > first && is_blank(s[last - 1])) --last;
  return s.substr(first, last - first);
}

// Splits a sequence of units (bytes or UTF-16 units) into lines at CRLF, LF or a lone CR.
template <typename Str>
std::vector<Str> split_lines(const Str& text) {
  std::vector<Str> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// One line as the user wrote it, reduced to its code (in the list's own units): the first
// field, as a spreadsheet writes one (RFC 4180: "SH600000","Bank ""A""" gives SH600000;
// a separator inside quotes is part of the field). False when the line holds no code.
template <typename Str>
bool line_code(const Str& line, int number, CodeList& list, Str& code) {
  const Str trimmed = trim(line);
  if (trimmed.empty()) return false;
  ++list.lines;  // every line that holds something, so that each count below is within it
  size_t end = trimmed.size();  // where the first field ends
  if (trimmed[0] == '"') {
    code.clear();
    size_t i = 1;
    for (; i < trimmed.size(); ++i) {
      if (trimmed[i] != '"') {
        code += trimmed[i];
      } else if (i + 1 < trimmed.size() && trimmed[i + 1] == '"') {
        code += trimmed[i++];  // a doubled quote is one quote
      } else {
        break;
      }
    }
    end = i + 1;
    while (end < trimmed.size() && is_blank(trimmed[end])) ++end;
    code = trim(code);
    list.unquoted.add(number);
  } else {
    end = 0;
    while (end < trimmed.size() && !is_separator(trimmed[end])) ++end;
    code = trim(trimmed.substr(0, end));
  }
  if (end < trimmed.size()) {
    if (code.empty()) {
      list.empty_field.add(number);
      return false;
    }
    list.first_field.add(number);
  }
  if (code.empty()) return false;
  if (trimmed.size() != line.size()) list.trimmed.add(number);
  return true;
}

using Found = std::vector<std::pair<int, std::string>>;  // line number, ANSI code

// A line's code in UTF-16: found in ANSI, or noted as not well formed or as characters the
// code page cannot hold.
void take_code(bool well_formed, const std::u16string& units, int number, const CodePage& code_page, CodeList& list,
               Found& found) {
  std::string ansi;
  if (!well_formed) {
    list.bad_encoding.add(number);
  } else if (!code_page.from_utf16(units, ansi)) {
    // A first line without a digit that the code page cannot spell is a column header
    // ("Código" under code page 936): no block can list it, so it is no stock either.
    const bool digit = std::any_of(units.begin(), units.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
    if (list.lines == 1 && !digit) {
      list.header_unspellable = true;
    } else {
      list.unencodable.add(number);
    }
  } else {
    found.emplace_back(number, ansi);
  }
}

// The codes of a list in UTF-16, after its mark.
Found utf16_codes(std::string_view bytes, Encoding encoding, const CodePage& code_page, CodeList& list) {
  Found found;
  const std::string_view body = bytes.substr(2);
  std::u16string units;
  for (size_t i = 0; i + 1 < body.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(body[i]), b1 = static_cast<unsigned char>(body[i + 1]);
    units += static_cast<char16_t>(encoding == Encoding::kUtf16Le ? b0 | (b1 << 8) : (b0 << 8) | b1);
  }
  const std::vector<std::u16string> lines = split_lines(units);
  for (size_t n = 0; n < lines.size(); ++n) {
    const int number = static_cast<int>(n + 1);
    std::u16string code;
    if (!line_code(lines[n], number, list, code)) continue;
    const bool last_line_cut = n + 1 == lines.size() && body.size() % 2 != 0;
    const bool well_formed = well_formed_utf16(code) && !last_line_cut && code.find(u'\0') == std::u16string::npos;
    take_code(well_formed, code, number, code_page, list, found);
  }
  return found;
}

// The codes of a list in ANSI or UTF-8, after any mark.
Found byte_codes(std::string_view bytes, Encoding encoding, const CodePage& code_page, CodeList& list) {
  Found found;
  const std::string body(bytes.substr(encoding == Encoding::kUtf8Bom ? 3 : 0));
  const std::vector<std::string> lines = split_lines(body);
  for (size_t n = 0; n < lines.size(); ++n) {
    const int number = static_cast<int>(n + 1);
    std::string code;
    if (!line_code(lines[n], number, list, code)) continue;
    if (code.find('\0') != std::string::npos) {
      list.bad_encoding.add(number);  // no ANSI text holds a zero byte: UTF-16 without its mark
      continue;
    }
    if (encoding == Encoding::kAnsi) {
      found.emplace_back(number, code);
      continue;
    }
    std::u16string units;
    const bool well_formed = utf8_to_utf16(code, units);
    take_code(well_formed, units, number, code_page, list, found);
  }
  return found;
}

}  // namespace

void decode_code_list(std::string_view bytes, const CodePage& code_page, CodeList& list) {
  const Encoding encoding = detect_encoding(bytes);
  list.encoding = encoding_name(encoding);
  const bool utf16 = encoding == Encoding::kUtf16Le || encoding == Encoding::kUtf16Be;
  const Found found = utf16 ? utf16_codes(bytes, encoding, code_page, list) : byte_codes(bytes, encoding, code_page, list);
  list.codes.clear();
  list.code_lines.clear();
  varnel::TextInterner seen;
  for (const auto& [number, code] : found) {
    if (seen.intern(code) < list.codes.size()) {  // met before: an earlier code's number
      list.duplicates.add(number);
      continue;
    }
    list.codes.push_back(code);
    list.code_lines.push_back(number);
  }
}

void keep_block_codes(CodeList& list) {
  std::vector<std::string> codes;
  std::vector<int> lines;
  for (size_t i = 0; i < list.codes.size(); ++i) {
    if (varnel::is_block_code(list.codes[i])) {
      codes.push_back(list.codes[i]);
      lines.push_back(list.code_lines[i]);
    } else {
      list.not_block_code.add(list.code_lines[i]);
    }
  }
  list.codes = std::move(codes);
  list.code_lines = std::move(lines);
}

bool drop_header(CodeList& list, const std::function<bool(const std::string&)>& listed) {
  if (list.codes.empty() || !list.header.empty() || list.header_unspellable) return false;
  const std::string& first = list.codes.front();
  if (std::any_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; }) || listed(first)) {
    return false;
  }
  list.header = first;
  list.codes.erase(list.codes.begin());
  list.code_lines.erase(list.code_lines.begin());
  return true;
}

namespace {

// "(line 4)", "(lines 41, 42, 43, 44, 45, ...)"
std::string line_numbers(const LineEvent& e) {
  std::string out = e.count == 1 ? "(line " : "(lines ";
  for (size_t i = 0; i < e.first_lines.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(e.first_lines[i]);
  }
  if (static_cast<size_t>(e.count) > e.first_lines.size()) out += ", ...";
  return out + ")";
}

void add_event(std::string& out, const LineEvent& e, const char* one, const char* many, const std::string& what) {
  if (e.count == 0) return;
  out += "; " + plural(e.count, one, many) + " " + what + " " + line_numbers(e);
}

}  // namespace

std::string summarize_code_list(const CodeList& list, const CodePage& code_page) {
  const bool unicode = list.encoding != "ANSI";
  if (!list.has_warnings() && list.trimmed.count == 0 && list.unquoted.count == 0 && list.first_field.count == 0 &&
      list.header.empty() && !list.header_unspellable && !unicode) {
    return "";
  }
  std::string out = list.source;
  if (unicode) out += " (" + list.encoding + ", read into " + code_page.name() + ")";
  out += ": " + plural(list.lines, "line", "lines") + ", " + plural(list.codes.size(), "code", "codes");
  add_event(out, list.duplicates, "duplicate", "duplicates", "filed once");
  add_event(out, list.not_block_code, "code does", "codes do", "not begin with 993: skipped");
  add_event(out, list.first_field, "line holds", "lines hold", "a separator: first field taken");
  add_event(out, list.empty_field, "line has", "lines have", "nothing before its separator: skipped");
  add_event(out, list.unencodable, "line holds", "lines hold",
            "characters that " + code_page.name() + " cannot hold: skipped");
  add_event(out, list.bad_encoding, "line is", "lines are", "not valid " + list.encoding + ": skipped");
  add_event(out, list.trimmed, "line", "lines", "trimmed of spaces or tabs");
  add_event(out, list.unquoted, "code was", "codes were", "in quotes: quotes removed");
  if (!list.header.empty()) out += "; the first line, " + quote_code(list.header) + ", taken as a column header";
  if (list.header_unspellable) {
    out += "; the first line, which " + code_page.name() + " cannot spell, taken as a column header";
  }
  return out;
}

}  // namespace varnel_sim
