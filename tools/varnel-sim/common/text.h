// text.h — the small text rules every part of the simulator writes its messages with, and
// the one little-endian reader of the file formats it looks into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnel_sim {

// How many items a message names before it says "...".
constexpr size_t kFirstLines = 5;

// "1 block file", "3 block files".
std::string plural(size_t n, const char* one, const char* many);

// "a, b, c, d, e, ..." — the first few of many items.
std::string first_items(const std::vector<std::string>& items);

// "\"993004\", \"993011\", ..." — the first few of many codes, quoted.
std::string first_names(const std::vector<std::string>& names);

// A code as messages show it: in quotes, bytes below 0x20 and 0x7F written as \xNN so that
// nothing invisible hides in a message ("\"993001\\x0D993002\""). A code longer than
// kLongCode bytes is shown by its start and its length, so that one stray line of a
// list cannot fill the screen: "\"SH600000SH600001...\" (a code of 50000 characters)".
constexpr size_t kLongCode = 40;
std::string quote_code(std::string_view code);

// How many bytes of `code` make its first characters within `limit` bytes: a cut never
// falls inside a two-byte character (a byte 0x80-0xFF and the one after it).
size_t character_cut(std::string_view code, size_t limit);

// The little-endian value of `width` (at most 4) bytes at `at`; false when they are not
// all inside `bytes`.
bool read_le(std::string_view bytes, uint64_t at, unsigned width, uint32_t& value);

}  // namespace varnel_sim
