#include "text/text_toolkit.h"

#include <cstring>

#include "text/characters.h"
#include "text/search_kernel.h"

namespace varnel {

int32_t text_length(TextView t) { return static_cast<int32_t>(t.size()); }

Text text_left(TextView t, int32_t n) {
  if (n <= 0) return Text();
  // Narrowing the size back to int32_t cannot overflow here, because the size has just been found
  // smaller than n.
  if (static_cast<size_t>(n) > t.size()) n = static_cast<int32_t>(t.size());
  return Text(t.substr(0, static_cast<size_t>(n)));
}

int32_t compare_texts(TextView a, TextView b) {
  // string_view compares as unsigned bytes (char_traits<char>::compare uses memcmp).
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

Text concat_texts(std::initializer_list<TextView> pieces) {
  size_t total = 0;
  for (TextView p : pieces) total += p.size();
  // Summing the sizes first lets the appends fill one reserved buffer instead of growing it piece
  // by piece.
  Text out;
  out.reserve(total);
  for (TextView p : pieces) out.append(p);
  return out;
}

namespace {
// text_mid's rule, as a view: n bytes from byte `start`, cut to what is there.
TextView mid_view(TextView t, int64_t start, int64_t n) {
  const int64_t p = start - 1;
  const auto len = static_cast<int64_t>(t.size());
  if (p < 0 || p >= len || n <= 0) return TextView();
  // Comparing n with len - p avoids forming p + n. For "abcdef" with start 4 and n 100, p is 3 and
  // len - p is 3, so three bytes remain.
  return t.substr(static_cast<size_t>(p), static_cast<size_t>(n > len - p ? len - p : n));
}
}  // namespace

Text text_mid(TextView t, int32_t start, int32_t n) { return Text(mid_view(t, start, n)); }

int32_t find_text(TextView t, TextView needle, std::optional<int32_t> start, bool ignore_case) {
  const int64_t s = (!start || *start <= 1) ? 1 : *start;
  if (s > static_cast<int64_t>(t.size())) return -1;  // nothing is searched
  // The kernel must not be given an empty needle, so this case is answered here, after the range
  // test has turned away an empty text.
  if (needle.empty()) return 1;
  const size_t hit = kernel::find_from(t, needle, static_cast<size_t>(s - 1), ignore_case);
  return hit == kernel::npos ? -1 : static_cast<int32_t>(hit + 1);
}

TextArray split_text(TextView t, std::optional<TextView> delimiter, std::optional<int32_t> limit) {
  const TextView delim = delimiter ? *delimiter : TextView(",");
  int64_t left = limit ? (*limit < 0 ? 0 : *limit) : -1;  // -1: no limit
  TextArray pieces;
  if (t.empty() || left == 0) return pieces;
  if (delim.empty()) {
    pieces.append(Text(t));
    return pieces;
  }
  size_t piece_start = 0;
  for (;;) {
    const size_t hit = kernel::find_from(t, delim, piece_start, false);
    if (hit == kernel::npos) break;
    pieces.append(Text(t.substr(piece_start, hit - piece_start)));
    piece_start = hit + delim.size();
    // Without a limit, left stays -1 and never counts down. With limit 2, "a,b,c" takes left to 1
    // after "a" and to 0 after "b", and returning here keeps the tail "c" out.
    if (left > 0 && --left == 0) return pieces;
  }
  // A text that ends in a delimiter leaves piece_start at its size, so no empty last piece is
  // added.
  if (piece_start < t.size()) pieces.append(Text(t.substr(piece_start)));
  return pieces;
}

int32_t byte_count(TextView b) { return static_cast<int32_t>(b.size()); }

ByteString right_bytes(TextView b, int32_t n) {
  if (n <= 0) return ByteString();
  if (static_cast<size_t>(n) >= b.size()) return ByteString(b);
  return ByteString(b.substr(b.size() - static_cast<size_t>(n)));
}

ByteString zero_bytes(int32_t n) { return n <= 0 ? ByteString() : ByteString(static_cast<size_t>(n), '\0'); }

ByteString replace_bytes(TextView b, TextView old, std::optional<TextView> replacement,
                         std::optional<int32_t> start, std::optional<int32_t> limit) {
  const TextView with = replacement ? *replacement : TextView();
  const int64_t s = (!start || *start < 1) ? 1 : *start;
  int64_t left = limit ? (*limit < 0 ? 0 : *limit) : -1;  // -1: no limit
  if (b.empty() || old.empty() || s > static_cast<int64_t>(b.size()) || left == 0) return ByteString(b);
  ByteString out;
  out.reserve(b.size());
  size_t p = static_cast<size_t>(s - 1);
  out.append(b.substr(0, p));
  while (p < b.size()) {
    const void* hit = std::memchr(b.data() + p, old[0], b.size() - p);
    if (hit == nullptr) break;
    const size_t q = static_cast<size_t>(static_cast<const char*>(hit) - b.data());
    out.append(b.substr(p, q - p));
    p = q;
    // What is left is too short to hold old; the append after the loop copies it.
    if (b.size() - p < old.size()) break;
    if (b.compare(p, old.size(), old) == 0) {
      out.append(with);
      p += old.size();
      if (left > 0 && --left == 0) break;
    } else {
      out.push_back(b[p]);
      ++p;
    }
  }
  // Every way out of the loop leaves p at the first byte not yet copied. It may equal b.size(),
  // for which substr gives an empty view.
  out.append(b.substr(p));
  return out;
}

Text bytes_to_text(TextView b) {
  const void* zero = std::memchr(b.data(), 0, b.size());
  if (zero == nullptr) return Text(b);
  return Text(b.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - b.data())));
}

TextView text_between_view(TextView text, TextView start_marker, TextView end_marker) {
  const int32_t a = find_text(text, start_marker, std::nullopt, true);
  if (a <= 0) return TextView();
  // The position after the start marker, low 32 bits as the truncation would keep them.
  const auto s = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(a) + start_marker.size()));
  const int32_t b = find_text(text, end_marker, s, true);
  return mid_view(text, s, static_cast<int64_t>(b) - s);  // text_mid(text, s, b - s)
}

Text text_between(TextView text, TextView start_marker, TextView end_marker) {
  return Text(text_between_view(text, start_marker, end_marker));
}

int32_t count_occurrences(TextView text, TextView needle, bool ignore_case) {
  if (text.empty() || needle.empty()) return 0;
  int32_t count = 0;
  size_t from = 0;
  for (;;) {
    const size_t hit = kernel::find_from(text, needle, from, ignore_case);
    if (hit == kernel::npos) return count;
    ++count;
    from = hit + 1;
  }
}

Text directory_of(TextView path, char separator) {
  size_t cut = kernel::npos;
  size_t p = 0;
  while (p < path.size()) {
    // Overwritten at each separator, so the last one remains.
    if (path[p] == separator) cut = p;
    p += character_length(path[p]);
  }
  return cut == kernel::npos ? Text() : Text(path.substr(0, cut));
}

}  // namespace varnel
