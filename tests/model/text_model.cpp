#include "tests/model/text_model.h"

#include <cmath>

namespace varnel::model {
namespace {

using Position = int64_t;  // 1-based; wide enough that start + length never overflows

Position length_of(std::string_view t) { return static_cast<Position>(t.size()); }

// The byte at 1-based position p; the position just after the last byte holds the
// terminating zero of a text.
unsigned char byte_at(std::string_view t, Position p) {
  if (p == length_of(t) + 1) return 0;
  return static_cast<unsigned char>(t[static_cast<size_t>(p - 1)]);
}

// The n bytes from 1-based position p, which the caller keeps inside the value.
std::string bytes_from(std::string_view t, Position p, Position n) {
  std::string out;
  for (Position i = 0; i < n; ++i) out.push_back(static_cast<char>(byte_at(t, p + i)));
  return out;
}

bool is_capital(unsigned char c) { return c >= 0x41 && c <= 0x5A; }
bool is_lead_byte(unsigned char c) { return c >= 0x80; }

// With ignore_case, a capital letter is taken as the byte 0x20 higher.
unsigned char compared_as(unsigned char c, bool ignore_case) {
  return ignore_case && is_capital(c) ? static_cast<unsigned char>(c + 0x20) : c;
}

// Do the needle-length bytes at p equal the needle, byte for byte?
bool equal_at(std::string_view t, Position p, std::string_view needle, bool ignore_case) {
  for (Position i = 0; i < length_of(needle); ++i) {
    const auto n = static_cast<unsigned char>(needle[static_cast<size_t>(i)]);
    if (compared_as(byte_at(t, p + i), ignore_case) != compared_as(n, ignore_case)) return false;
  }
  return true;
}

// At least n bytes remain from p to the end of t.
bool remain(std::string_view t, Position p, Position n) { return length_of(t) - p + 1 >= n; }

// One character step from p: the next position, or nothing when a lead byte is followed
// by the terminating zero (the scan stops there).
std::optional<Position> step_character(std::string_view t, Position p) {
  if (is_lead_byte(byte_at(t, p))) {
    if (byte_at(t, p + 1) == 0) return std::nullopt;
    return p + 2;
  }
  return p + 1;
}

}  // namespace

int32_t text_length(std::string_view t) {
  int32_t n = 0;
  while (byte_at(t, n + 1) != 0) ++n;
  return n;
}

std::string text_left(std::string_view t, int32_t n) {
  if (n <= 0) return "";                              // 1
  Position take = n;
  if (take > length_of(t)) take = length_of(t);      // 2
  return bytes_from(t, 1, take);                      // 3
}

int32_t compare_texts(std::string_view a, std::string_view b) {
  // Byte by byte up to the first difference or the end of either; the terminating zero
  // sorts before every byte, so a text that ends first sorts first.
  for (Position i = 1;; ++i) {
    const unsigned char x = i <= length_of(a) ? byte_at(a, i) : 0;
    const unsigned char y = i <= length_of(b) ? byte_at(b, i) : 0;
    if (x < y) return -1;
    if (x > y) return 1;
    if (x == 0) return 0;
  }
}

std::string concat_texts(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) {
    for (Position i = 1; i <= length_of(piece); ++i) out.push_back(static_cast<char>(byte_at(piece, i)));
  }
  return out;
}

int32_t truncate_to_int(double x) {
  if (std::isnan(x)) return 0;
  const double toward_zero = std::trunc(x);
  // The signed 64-bit range is [-2^63, 2^63).
  if (toward_zero < -9223372036854775808.0 || toward_zero >= 9223372036854775808.0) return 0;
  const auto wide = static_cast<int64_t>(toward_zero);
  // Its low 32 bits, read as a signed 32-bit value.
  const uint64_t low = static_cast<uint64_t>(wide) & 0xFFFFFFFFu;
  return low >= 0x80000000u ? static_cast<int32_t>(static_cast<int64_t>(low) - 0x100000000LL)
                            : static_cast<int32_t>(low);
}

std::string text_mid(std::string_view t, int32_t start, int32_t n) {
  const Position p = static_cast<Position>(start) - 1;           // 1
  if (p < 0 || p >= length_of(t) || n <= 0) return "";
  Position take = n;
  if (p + take > length_of(t)) take = length_of(t) - p;          // 2
  return bytes_from(t, p + 1, take);                              // 3
}

int32_t find_text(std::string_view t, std::string_view needle, std::optional<int32_t> start,
                  bool ignore_case) {
  // 1. Where the search begins; beyond the last byte nothing is searched.
  const Position s = (!start || *start <= 1) ? 1 : *start;
  const bool searches_a_byte = s <= length_of(t);
  // 2. The empty needle.
  if (needle.empty()) return searches_a_byte ? 1 : -1;
  // 3. Compare at each character start from s.
  Position p = s;
  while (remain(t, p, length_of(needle))) {
    if (equal_at(t, p, needle, ignore_case)) return static_cast<int32_t>(p);
    const std::optional<Position> next = step_character(t, p);
    if (!next) return -1;
    p = *next;
  }
  return -1;  // 4
}

std::vector<std::string> split_text(std::string_view t, std::optional<std::string_view> delimiter,
                                    std::optional<int32_t> limit) {
  // 1
  const std::string_view d = delimiter ? *delimiter : std::string_view(",");
  const bool limited = limit.has_value();
  Position left = limited ? (*limit < 0 ? 0 : *limit) : 0;
  std::vector<std::string> members;
  // 2
  if (length_of(t) == 0 || (limited && left == 0)) return members;
  // 3
  if (d.empty()) {
    members.push_back(std::string(t));
    return members;
  }
  // 4
  Position piece_start = 1;
  Position p = 1;
  bool limit_used_up = false;
  while (remain(t, p, length_of(d))) {
    if (equal_at(t, p, d, false)) {
      members.push_back(bytes_from(t, piece_start, p - piece_start));
      p += length_of(d);
      piece_start = p;
      if (limited) {
        --left;
        if (left == 0) {
          limit_used_up = true;
          break;
        }
      }
    } else {
      const std::optional<Position> next = step_character(t, p);
      if (!next) break;
      p = *next;
    }
  }
  // 5
  const Position rest = length_of(t) - piece_start + 1;
  if (rest > 0 && !limit_used_up) members.push_back(bytes_from(t, piece_start, rest));
  return members;
}

int32_t byte_count(std::string_view b) { return static_cast<int32_t>(length_of(b)); }

std::string right_bytes(std::string_view b, int32_t n) {
  if (n <= 0) return "";
  if (n >= length_of(b)) return std::string(b);
  return std::string(b.substr(b.size() - static_cast<size_t>(n)));
}

std::string zero_bytes(int32_t n) {
  std::string out;
  for (int32_t i = 0; i < n; ++i) out.push_back('\0');
  return out;
}

std::string replace_bytes(std::string_view b, std::string_view old,
                          std::optional<std::string_view> replacement, std::optional<int32_t> start,
                          std::optional<int32_t> limit) {
  // 1
  const std::string_view with = replacement ? *replacement : std::string_view();
  Position s = start ? *start : 1;
  if (s < 1) s = 1;
  const bool limited = limit.has_value();
  const Position most = limited ? (*limit < 0 ? 0 : *limit) : 0;
  // 2
  const Position n = length_of(b);
  if (n == 0 || old.empty() || s > n || (limited && most == 0)) return std::string(b);
  // 3. Bytes are indexed from 0 here; i is the next byte not yet emitted.
  std::string out(b.substr(0, static_cast<size_t>(s - 1)));
  size_t i = static_cast<size_t>(s - 1);
  Position replaced = 0;
  for (;;) {
    while (i < b.size() && b[i] != old[0]) out.push_back(b[i++]);  // passed over
    if (i == b.size()) break;
    if (b.size() - i < old.size()) {
      out.append(b.substr(i));
      break;
    }
    if (b.substr(i, old.size()) == old) {
      out.append(with);
      i += old.size();
      ++replaced;
      if (limited && replaced == most) {
        out.append(b.substr(i));
        break;
      }
    } else {
      out.push_back(b[i]);
      ++i;
    }
  }
  return out;  // 4
}

std::string bytes_to_text(std::string_view b) {
  std::string out;
  for (char c : b) {
    if (c == '\0') break;
    out.push_back(c);
  }
  return out;
}

std::string text_between(std::string_view text, std::string_view start_marker,
                         std::string_view end_marker) {
  const int32_t a = find_text(text, start_marker, std::nullopt, true);                      // 1
  if (a <= 0) return "";                                                                    // 2
  const int32_t s = truncate_to_int(static_cast<double>(a) + text_length(start_marker));    // 3
  const int32_t b = find_text(text, end_marker, s, true);                                   // 4
  return text_mid(text, s, b - s);                                                          // 5
}

int32_t count_occurrences(std::string_view text, std::string_view needle, bool ignore_case) {
  if (text_length(text) == 0 || text_length(needle) == 0) return 0;  // 1
  int32_t count = 0;                                                  // 2
  int32_t p = 0;
  for (;;) {                                                          // 3
    const int32_t h = find_text(text, needle, p, ignore_case);
    if (h <= 0) return count;
    count = count + 1;
    p = truncate_to_int(static_cast<double>(h) + 1);
  }
}

std::string directory_of(std::string_view path, char separator) {
  // Walk the path by characters; the last one-byte character equal to the separator is
  // where the path is cut. A lead byte at the very end is a character of its own.
  std::optional<Position> last;
  Position p = 1;
  while (p <= length_of(path)) {
    const unsigned char c = byte_at(path, p);
    if (is_lead_byte(c)) {
      p += 2;
    } else {
      if (c == static_cast<unsigned char>(separator)) last = p;
      p += 1;
    }
  }
  if (!last) return "";
  return bytes_from(path, 1, *last - 1);
}

}  // namespace varnel::model
