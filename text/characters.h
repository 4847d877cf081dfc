// characters.h — the two-byte character rule, written once for every scan that steps by
// characters (the search kernel, the toolkit, the engine's indexes).
//
// A byte 0x80–0xFF and the byte after it form one character; every other byte is a
// character of its own. Only the first byte is looked at. Stepping restarts after any
// byte below 0x80, so whether a position is a character start is decided locally: by the
// length of the run of 0x80–0xFF bytes right before it.
//
//   "\xB0,," stepped from 0: starts 0 and 2; the first "," is a second byte
#pragma once

#include <cstddef>
#include <string_view>

namespace varnel {

// Whether c begins a two-byte character.
inline bool is_lead_byte(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// How many bytes the character that begins with c takes.
inline size_t character_length(char c) { return is_lead_byte(c) ? 2 : 1; }

// Whether position `at` of `text` is a character start of a scan that began at a position
// known to be one, `from` (at >= from): the run of lead bytes right before it, counted back
// no further than `from`, has even length.
inline bool is_character_start(std::string_view text, size_t from, size_t at) {
  size_t lead = 0;
  while (at > from + lead && is_lead_byte(text[at - lead - 1])) ++lead;
  return lead % 2 == 0;
}

}  // namespace varnel
