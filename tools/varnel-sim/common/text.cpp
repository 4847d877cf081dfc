/*
 * Builds the pieces of text that messages are made of, and reads little-endian numbers from file
 * bytes. Lists of codes pass through first_names, which quotes each with quote_code and leaves
 * joining and the "..." to first_items; quote_code shortens a long code where character_cut
 * allows.
 */
#include "common/text.h"

#include <algorithm>

namespace varnel_sim {

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string first_items(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size() && i < kFirstLines; ++i) out += (i > 0 ? ", " : "") + items[i];
  if (items.size() > kFirstLines) out += ", ...";
  return out;
}

std::string first_names(const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  // One more than kFirstLines is quoted, so that first_items still sees there are more: of 3000
  // names six are quoted, five shown.
  for (size_t i = 0; i < names.size() && i <= kFirstLines; ++i) quoted.push_back(quote_code(names[i]));
  return first_items(quoted);
}

std::string quote_code(std::string_view code) {
  std::string out = "\"";
  const std::string_view whole = code;
  if (code.size() > kLongCode) code = code.substr(0, character_cut(code, kLongCode));
  for (unsigned char c : code) {
    if (c < 0x20 || c == 0x7F) {
      static const char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (code.size() == whole.size()) return out + "\"";
  const bool text = std::none_of(whole.begin(), whole.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  return out + "...\" (a code of " + std::to_string(whole.size()) + (text ? " characters)" : " bytes)");
}

size_t character_cut(std::string_view code, size_t limit) {
  size_t cut = 0;
  while (cut < code.size()) {
    // With limit 40, a two-byte character starting at byte 39 would end at 41, so the cut stays at
    // 39.
    const size_t next = cut + (static_cast<unsigned char>(code[cut]) >= 0x80 ? 2 : 1);
    if (next > limit) break;
    cut = next;
  }
  return cut;
}

bool read_le(std::string_view bytes, uint64_t at, unsigned width, uint32_t& value) {
  // Comparing `at` first keeps the subtraction from wrapping; on false `value` is left as it was.
  if (at > bytes.size() || bytes.size() - at < width) return false;
  value = 0;
  for (unsigned i = 0; i < width; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return true;
}

}  // namespace varnel_sim
