// search_kernel.h — the one substring search under find_text, split_text, text_between,
// count_occurrences and the engine's own scans.
//
// A fast candidate filter (SSE2: a few needle bytes compared 16 positions at a time, or
// memchr) proposes positions; each is then checked exactly: the whole needle, with A–Z
// folded when asked, and the two-byte character rule. The rule has a cheap local form:
// the position after a byte below 0x80 is always a character start, so a position q is a
// character start of a scan that began stepping at `from` exactly when the run of
// 0x80–0xFF bytes right before q, counted back no further than the last position known to
// be a character start, has even length. That last known start only moves forward, so
// the backward counts add up to one pass at most: the search stays linear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnel::kernel {

constexpr size_t npos = static_cast<size_t>(-1);

// Capital letters A–Z become small letters; every other byte stays.
inline unsigned char fold_byte(unsigned char c) {
  return static_cast<unsigned char>(c - 'A') < 26 ? static_cast<unsigned char>(c + 0x20) : c;
}

// The 0-based position of the first match of `needle` in `hay` at or after `from` that is
// a character start when stepping from `from`; npos when there is none. `needle` must not
// be empty; `from` may lie anywhere (beyond the end finds nothing).
size_t find_from(std::string_view hay, std::string_view needle, size_t from, bool ignore_case);

}  // namespace varnel::kernel
