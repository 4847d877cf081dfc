// block_code.h — what makes a security code a block code, and which block codes may name a
// file. One home for both rules: the engine, its indexes and the tests take them from here.
#pragma once

#include <string_view>

namespace varnel {

// Every block code begins with these bytes; no stock code does.
constexpr std::string_view kBlockCodePrefix = "993";
static_assert(kBlockCodePrefix.size() == 3, "is_block_code compares three bytes");

// A security code is a block code when its first three bytes are exactly "993".
inline bool is_block_code(std::string_view code) {
  return code.size() >= 3 && code[0] == kBlockCodePrefix[0] && code[1] == kBlockCodePrefix[1] &&
         code[2] == kBlockCodePrefix[2];
}

// Whether a block code may be put into a file path: no "\", "/" or ":" byte anywhere and
// no byte below 0x20, looked at byte by byte. Other codes are never opened as files.
inline bool is_safe_file_name(std::string_view code) {
  for (char ch : code) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '\\' || c == '/' || c == ':') return false;
  }
  return true;
}

}  // namespace varnel
