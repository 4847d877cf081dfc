// search_kernel.h — the one substring search under find_text, split_text, text_between,
// count_occurrences and the engine's own scans.
//
// A fast candidate filter (three needle bytes, chosen for being rare in our texts,
// compared 16 or 32 positions at a time with SSE2 or AVX2) proposes positions; each is
// then checked exactly: the whole needle, with A–Z folded when asked, and the two-byte
// character rule. The rule has a cheap local form: the position after a byte below 0x80
// is always a character start, so a position q is a character start of a scan that began
// stepping at `from` exactly when the run of 0x80–0xFF bytes right before q, counted back
// no further than the last position known to be a character start, has even length. That
// last known start only moves forward, so the backward counts add up to one pass at most.
// When the exact checks cost more than a few times the bytes scanned (a long needle among
// many near-matches), the rest of the text is searched with a prefix table, so a search
// costs O(text + needle) whatever the input.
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

// Whether a and b hold the same bytes, compared inline: the engine's lookups compare short
// codes on every call, where a library call would cost more than the compare.
inline bool same_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// How many times `byte` occurs in `text`: 16 bytes at a time with SSE2, which the run
// index's counting pass needs: a byte loop there made the cold refresh about 4% slower
// (engine tour, "What the speed-ups buy").
size_t count_byte(std::string_view text, char byte);

// The 0-based position of the first match of `needle` in `hay` at or after `from` that is
// a character start when stepping from `from`; npos when there is none. `needle` must not
// be empty; `from` may lie anywhere (beyond the end finds nothing).
size_t find_from(std::string_view hay, std::string_view needle, size_t from, bool ignore_case);

// The ways find_from can run. It picks the fastest the processor has (AVX2 only when the
// processor and the system support it; SSE2 is the baseline of every build for x86); the
// tests run each available one against the rules.
enum class SearchPath {
  bytewise,      // the filter one position at a time
  sse2,          // 16 positions per compare
  avx2,          // 32 positions per compare
  prefix_table,  // no filter: the linear search the others fall back on
};
bool path_available(SearchPath path);
// find_from on the given path, which must be available.
size_t find_from_on(SearchPath path, std::string_view hay, std::string_view needle, size_t from,
                    bool ignore_case);

}  // namespace varnel::kernel
