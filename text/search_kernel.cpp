#include "text/search_kernel.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace varnel::kernel {
namespace {

bool equal_folded(const unsigned char* a, const unsigned char* b, size_t m) {
  for (size_t i = 0; i < m; ++i) {
    if (fold_byte(a[i]) != fold_byte(b[i])) return false;
  }
  return true;
}

#ifdef __SSE2__
// A–Z to a–z in 16 bytes at once: shifting by 0x80 - 'A' moves 'A'..'Z' to the bottom of
// the signed range, where one signed compare finds them.
inline __m128i fold16(__m128i x) {
  const __m128i shifted = _mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - 'A')));
  const __m128i upper = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0x80 + 26)));
  return _mm_or_si128(x, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}

inline __m128i load16(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
#endif

}  // namespace

size_t find_from(std::string_view hay, std::string_view needle, size_t from, bool ignore_case) {
  const size_t n = hay.size();
  const size_t m = needle.size();
  if (m == 0 || from > n || n - from < m) return npos;
  const auto* h = reinterpret_cast<const unsigned char*>(hay.data());
  const auto* nd = reinterpret_cast<const unsigned char*>(needle.data());
  const size_t last = n - m;  // the last position where a match fits
  size_t known = from;        // a position known to be a character start, <= every candidate

  // The exact check of a candidate. A full match that is not a character start is a second
  // byte, so the position after it is a character start and becomes the new known one.
  auto accept = [&](size_t q) {
    if (ignore_case ? !equal_folded(h + q, nd, m) : std::memcmp(h + q, nd, m) != 0) return false;
    size_t k = q;
    while (k > known && h[k - 1] >= 0x80) --k;
    if ((q - k) % 2 == 0) return true;
    known = q + 1;
    return false;
  };

  size_t q = from;
#ifdef __SSE2__
  // Candidates must agree with the needle in its first, last and second-to-last bytes:
  // codes and separators vary least at their start, so the bytes near the needle's end
  // reject most positions.
  const size_t pb = m - 1;
  const size_t pc = m >= 3 ? m - 2 : m - 1;
  auto nb = [&](size_t i) { return static_cast<char>(ignore_case ? fold_byte(nd[i]) : nd[i]); };
  const __m128i first = _mm_set1_epi8(nb(0));
  const __m128i lastb = _mm_set1_epi8(nb(pb));
  const __m128i midb = _mm_set1_epi8(nb(pc));
  auto block_mask = [&](size_t at) -> unsigned {
    __m128i a = load16(h + at), b = load16(h + at + pb), c = load16(h + at + pc);
    if (ignore_case) {
      a = fold16(a);
      b = fold16(b);
      c = fold16(c);
    }
    const __m128i eq = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, lastb)),
                                     _mm_cmpeq_epi8(c, midb));
    return static_cast<unsigned>(_mm_movemask_epi8(eq));
  };
  // 32 candidates per round; the loads reach at most position q + 31 + m - 1 <= n - 1.
  while (q <= last && last - q >= 31) {
    unsigned mask = block_mask(q) | (block_mask(q + 16) << 16);
    while (mask != 0) {
      const size_t at = q + static_cast<size_t>(__builtin_ctz(mask));
      if (accept(at)) return at;
      mask &= mask - 1;
    }
    q += 32;
  }
#else
  if (!ignore_case) {
    // memchr on the first byte skips to each candidate at memory speed.
    while (q <= last) {
      const void* hit = std::memchr(h + q, nd[0], last - q + 1);
      if (hit == nullptr) return npos;
      q = static_cast<size_t>(static_cast<const unsigned char*>(hit) - h);
      if (accept(q)) return q;
      ++q;
    }
    return npos;
  }
#endif
  for (; q <= last; ++q) {
    if (accept(q)) return q;
  }
  return npos;
}

}  // namespace varnel::kernel
