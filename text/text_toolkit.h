// text_toolkit.h — the values and text operations the tally engine is written in.
//
// Texts are byte strings in the host's ANSI code page. Positions count bytes from 1,
// searches give -1 when they find nothing, and every out-of-range position or count gives
// an empty result rather than an error. The exact rules matter: the catalogue, the slot
// entries and the block tallies are all computed with these operations, so each one
// documents its edge cases below.
//
//   TextArray v = split_text("a,,b,");          // v.at(1) == "a", v.at(2) == "", v.at(3) == "b"
//   find_text("A,B,a,", "a,", {}, true);        // == 1
//   find_text("A,B,a,", "a,", {}, false);       // == 5
//   text_between("x=abc\r\ny=def\r\n", "=", "\r\n");   // == "abc"
//
// Two-byte characters: where an operation scans by characters (find_text, split_text and
// what is built on them), a byte 0x80–0xFF and the byte after it form one character; every
// other byte is a character of its own. Only the first byte is looked at. A match is tried
// only at character starts, counted from where the scan begins, so behind an odd run of
// 0x80–0xFF bytes a needle is not seen:
//
//   find_text("\xB0,,", ",", {}, false);        // == 3: the first comma is a second byte
//
// Nothing here keeps state or takes locks. Allocation failure surfaces as std::bad_alloc;
// the engine catches it at its boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// A text: bytes without a zero byte. The empty text is also the absent one.
using Text = std::string;
// A counted byte sequence that may hold zero bytes.
using ByteString = std::string;
using TextView = std::string_view;

// A 1-based growable array. Member access needs 1 <= i <= member_count().
template <class T>
class OneBasedArray {
 public:
  int32_t member_count() const { return static_cast<int32_t>(members_.size()); }
  T& at(int32_t i) { return members_[static_cast<size_t>(i) - 1]; }
  const T& at(int32_t i) const { return members_[static_cast<size_t>(i) - 1]; }

  // Afterwards the array has n members (n >= 0): the first min(old, n) keep their values,
  // the rest are released, new ones are empty texts or 0.
  //   {"x"} resized to 3 == {"x", "", ""};  resized to 0 == {}
  void resize_preserving(int32_t n) { members_.resize(static_cast<size_t>(n)); }

  // Releases member 1 and moves the rest down. Gives 1, or 0 for an empty array.
  //   {"x", "y", "z"} -> {"y", "z"}, gives 1;   {} -> {}, gives 0
  int32_t remove_first() {
    if (members_.empty()) return 0;
    members_.erase(members_.begin());
    return 1;
  }

  // Makes room for n members without changing the array, so that a later
  // resize_preserving(n) cannot fail half-way. May throw std::bad_alloc.
  void reserve(int32_t n) { members_.reserve(static_cast<size_t>(n)); }

  void append(T value) { members_.push_back(std::move(value)); }

 private:
  std::vector<T> members_;
};

using TextArray = OneBasedArray<Text>;
using IntArray = OneBasedArray<int32_t>;

// ---- Basic operations -------------------------------------------------------------------

// Number of bytes.
int32_t text_length(TextView t);

// The first n bytes; may cut a two-byte character in half.
//   text_left("99", 3) == "99";   text_left("abc", 0) == "";   text_left("abc", -1) == ""
Text text_left(TextView t, int32_t n);

// Byte-wise unsigned comparison: -1, 0 or 1.   compare_texts("", "") == 0
int32_t compare_texts(TextView a, TextView b);

// The pieces in order.   concat_texts({"a", "", "b"}) == "ab"
Text concat_texts(std::initializer_list<TextView> pieces);

// Truncates toward zero to 64 bits and keeps the low 32 (wrapping). NaN and values outside
// the 64-bit range give 0.
//   2.9 -> 2;  -2.9 -> -2;  2147483648.0 -> -2147483648;  4294967301.0 -> 5;  NaN -> 0
//   4294967808.0f -> 512;  3e9f -> -1294967296;  1e30f, infinity, a denormal, -0.0 -> 0
// Worked from the value's bits by integer operations alone: no instruction on the way can
// raise a floating-point exception, whatever the caller's control state. A host may run
// with invalid operation, overflow and even precision unmasked, and its formulas hand over
// NaNs (a division by zero, a bar with no data): an ordered comparison or a conversion of
// such a value would trap inside the host's process. Inline, as every call converts three
// parameters.
inline int32_t truncate_float_bits(uint32_t bits) {
  const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFFu) - 127;
  // |x| < 1 gives 0; so do NaN, the infinities and |x| >= 2^63 (its low 32 bits are 0,
  // and -2^63, the one such value inside the 64-bit range, gives 0 as well).
  if (exponent < 0 || exponent >= 63) return 0;
  const uint32_t mantissa = (bits & 0x7FFFFFu) | 0x800000u;  // the value is mantissa * 2^(exponent - 23)
  uint32_t magnitude;  // the low 32 bits of |x| truncated
  if (exponent <= 23) {
    magnitude = mantissa >> (23 - exponent);
  } else {
    magnitude = exponent - 23 >= 32 ? 0u : mantissa << (exponent - 23);
  }
  return static_cast<int32_t>((bits >> 31) != 0 ? 0u - magnitude : magnitude);
}
inline int32_t truncate_double_bits(uint64_t bits) {
  const int32_t exponent = static_cast<int32_t>((bits >> 52) & 0x7FFu) - 1023;
  if (exponent < 0 || exponent >= 63) return 0;  // as for a float, above
  const uint64_t mantissa = (bits & 0xFFFFFFFFFFFFFull) | 0x10000000000000ull;  // * 2^(exponent - 52)
  const uint64_t magnitude = exponent <= 52 ? mantissa >> (52 - exponent) : mantissa << (exponent - 52);
  const auto low = static_cast<uint32_t>(magnitude);
  return static_cast<int32_t>((bits >> 63) != 0 ? 0u - low : low);
}
inline int32_t truncate_to_int(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  return truncate_float_bits(bits);
}
inline int32_t truncate_to_int(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, 8);
  return truncate_double_bits(bits);
}

// The bits of the single-precision float nearest to n (ties to even), by integer
// operations: a count above 2^24 is not exact as a float, and converting it with the
// processor's instruction would raise the precision exception that a host may unmask.
//   0 -> 0x00000000 (0.0);  3 -> 0x40400000 (3.0);  16777217 -> 0x4B800000 (16777216.0)
inline uint32_t nearest_float_bits(uint32_t n) {
  if (n == 0) return 0;
  const int top = 31 - __builtin_clz(n);  // the highest set bit: n is in [2^top, 2^(top+1))
  // Exponent field top + 127, written as top + 126 plus the mantissa's leading 1.
  const uint32_t exponent = static_cast<uint32_t>(top + 126) << 23;
  if (top <= 23) return exponent + (n << (23 - top));
  const int dropped = top - 23;
  const uint32_t kept = n >> dropped;
  const uint32_t rest = n & ((1u << dropped) - 1u);
  const uint32_t half = 1u << (dropped - 1);
  // Rounding up may carry into the exponent: that is the next power of two, as it should be.
  const uint32_t up = rest > half || (rest == half && (kept & 1u) != 0) ? 1u : 0u;
  return exponent + kept + up;
}

// ---- Search, split and mid --------------------------------------------------------------

// n bytes from byte `start` (1-based), cut to what is there.
//   text_mid("abcdef", 4, 100) == "def";  start <= 0, start > length or n <= 0 give ""
Text text_mid(TextView t, int32_t start, int32_t n);

// Position of the first match of `needle` at a character start at or after `start`, or -1.
// An absent start, or one <= 1, means 1; a start beyond the last byte searches nothing.
// An empty needle gives 1 whenever at least one byte is searched (even for start > 1).
// ignore_case folds the bytes A–Z to a–z on both sides, each byte on its own (so also the
// second byte of a two-byte character); no other byte is folded.
//   find_text("abc", "", 3, false) == 1;   find_text("", "", {}, false) == -1
//   find_text("\xB0\x41", "\xB0\x61", {}, true) == 1;   "\xB0\xC1" never matches "\xB0\xE1"
int32_t find_text(TextView t, TextView needle, std::optional<int32_t> start, bool ignore_case);

// Splits at each occurrence of `delimiter` (exact bytes, left to right, no overlap, at
// character starts). An absent delimiter is ","; an absent limit is none; a limit below 0
// counts as 0. A limit of n stops after n delimiters and drops the rest of the text.
// Empty pieces are kept at the start and between delimiters, never at the end:
//   "a,,b," -> "a", "", "b";   ",a" -> "", "a";   "," -> "";   "abc" -> "abc";   "" -> (none)
//   "aaa" at "aa" -> "", "a";  "abc" at "" -> "abc";   "\xB0,," at "," -> "\xB0,"
//   "a,b,c" with limit 2 -> "a", "b";   limit 0 or -1 -> (none)
TextArray split_text(TextView t, std::optional<TextView> delimiter = std::nullopt,
                     std::optional<int32_t> limit = std::nullopt);

// ---- Byte strings -----------------------------------------------------------------------

int32_t byte_count(TextView b);

// The last n bytes; n <= 0 gives "", n >= count a copy.
ByteString right_bytes(TextView b, int32_t n);

// n zero bytes; n <= 0 gives "".
ByteString zero_bytes(int32_t n);

// Replaces occurrences of `old` by `replacement` (absent: removed), plain bytes, left to
// right without overlap, from byte `start` (absent or < 1: 1), at most `limit` times
// (absent: no limit; < 0 counts as 0). Empty b or old, start beyond the end, or limit 0
// give a copy of b. With old = four zero bytes and replacement ",":
//   8 zero bytes -> ",,";   5 zero bytes -> ",\0";   3 zero bytes -> unchanged
ByteString replace_bytes(TextView b, TextView old, std::optional<TextView> replacement,
                         std::optional<int32_t> start = std::nullopt,
                         std::optional<int32_t> limit = std::nullopt);

// The bytes before the first zero byte, as a text.   "AB\0C" -> "AB";  "\0A" -> ""
Text bytes_to_text(TextView b);

// ---- Marker and counting helpers --------------------------------------------------------

// The bytes after the first `start_marker` up to the next `end_marker` found from there,
// both searches ignoring case; "" when either is missing. Only the first start marker
// counts. An empty start marker is found at 1 of a non-empty text; an empty end marker
// gives "".
//   ("S100,S200,=993001\r\nS200,=993002\r\n", "=", "\r\n") -> "993001"
//   ("A\r\n=B", "=", "\r\n") -> ""       ("x=\r\n", "=", "\r\n") -> ""
Text text_between(TextView text, TextView start_marker, TextView end_marker);
// The same, as a view into `text`: no copy.
TextView text_between_view(TextView text, TextView start_marker, TextView end_marker);

// How many times `needle` occurs, overlapping: each search restarts one byte after the
// previous hit, with character stepping counted afresh from there.
//   ("aaaa", "aa") -> 3;   ("993001,993002,S200;993001,S100;", "993001,") -> 2
//   ("993001,S100;", "s100,", true) -> 0: the text has "S100;", not "S100,"
//   ("\xB0\xB0\xB0", "\xB0\xB0") -> 2: the restart lands on a second byte
int32_t count_occurrences(TextView text, TextView needle, bool ignore_case);

// ---- Paths ------------------------------------------------------------------------------

// `path` cut just before its last `separator`, found by characters (a separator byte that
// is the second byte of a two-byte character does not count); "" when there is none.
//   ("C:\\Host\\host.exe", '\\') -> "C:\\Host";   ("C:\\host.exe", '\\') -> "C:"
Text directory_of(TextView path, char separator);

}  // namespace varnel
