#include "text/search_kernel.h"

#include <cstring>
#include <vector>

#include "text/characters.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The AVX2 scan is compiled into every x86 build through a function attribute and runs
// only where the processor and the system support it, so the baseline stays SSE2.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VARNEL_AVX2_SCAN 1
#include <immintrin.h>
#else
#define VARNEL_AVX2_SCAN 0
#endif

namespace varnel::kernel {
namespace {

// How common a byte is in the texts the engine searches: catalogue lines
// "SH600519,SZ000001,=993001\r\n" and slot entries "993001,993007,SH600519;". Higher is more
// common. The filter compares the rarest needle bytes, so that few positions pass it.
int commonness(unsigned char c, bool ignore_case) {
  switch (c) {
    case ',': case ';': case '=': case '\r': case '\n': case ' ':
      return 4;  // the separators of codes, lines and entries
    case '0': case '3': case '9':
      return 3;  // every block code begins "993", and codes are zero-padded
    default:
      break;
  }
  if (c >= 'A' && c <= 'Z') return 3;                     // market prefixes: a handful of pairs
  if (ignore_case && c >= 'a' && c <= 'z') return 3;      // matches those capitals too
  if (c >= '0' && c <= '9') return 2;
  return 1;
}

// One needle byte the filter compares: a position q passes only when
// (hay[q + offset] | fold) == value for each of the three probes. Without ignore_case fold
// is 0. With it, a letter probe holds the small letter and fold 0x20: x | 0x20 equals a
// small letter exactly when x is that letter in either case, which is what folding A–Z
// gives. Any other needle byte c matches only the byte c itself, folded or not (a folded
// hay byte is a small letter or unchanged), so it keeps fold 0. A probe therefore rejects
// a position only where one needle byte differs under the very comparison of the exact
// check: the filter never loses a match, and every position it passes is checked in full.
struct Probe {
  size_t offset;
  unsigned char value;
  unsigned char fold;
};

// One call's search: the filter's probes, the exact check of the candidates it passes,
// and the character-start bookkeeping. Candidates must be offered in increasing order.
class Search {
 public:
  Search(std::string_view hay, std::string_view needle, size_t from, bool ignore_case)
      : h_(reinterpret_cast<const unsigned char*>(hay.data())),
        n_(hay.size()),
        nd_(reinterpret_cast<const unsigned char*>(needle.data())),
        m_(needle.size()),
        from_(from),
        known_(from),
        ignore_case_(ignore_case) {
    choose_probes();
  }

  const unsigned char* hay() const { return h_; }
  // The last position where a match fits; every search starts at or before it.
  size_t last() const { return n_ - m_; }
  const Probe& probe(int i) const { return probes_[i]; }
  // Whether any probe folds, i.e. the filter must OR before comparing.
  bool folds() const { return probes_[0].fold | probes_[1].fold | probes_[2].fold; }

  bool probes_agree(size_t q) const {
    for (const Probe& p : probes_) {
      if ((h_[q + p.offset] | p.fold) != p.value) return false;
    }
    return true;
  }

  // Checks the candidates q + i for the set bits i of `mask`, lowest first. True when the
  // search is over, with its result in `found`.
  bool decided(size_t q, uint64_t mask, size_t& found) {
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = q + static_cast<size_t>(__builtin_ctzll(mask));
      if (overworked(at)) {
        found = prefix_table_from(at);
        return true;
      }
      if (accept(at)) {
        found = at;
        return true;
      }
    }
    return false;
  }

  // The filter one position at a time, from q to the end.
  size_t bytewise_from(size_t q) {
    for (; q <= last(); ++q) {
      if (!probes_agree(q)) continue;
      if (overworked(q)) return prefix_table_from(q);
      if (accept(q)) return q;
    }
    return npos;
  }

  // Knuth–Morris–Pratt over the compared bytes from q on: every full match, in order, in
  // O(hay + needle) steps; each is then put to the character-start test.
  size_t prefix_table_from(size_t q) {
    // border[j]: the length of the longest proper prefix of needle[0..j] that is also a
    // suffix of it.
    std::vector<size_t> border(m_, 0);
    for (size_t j = 1, k = 0; j < m_; ++j) {
      while (k > 0 && compared(nd_[j]) != compared(nd_[k])) k = border[k - 1];
      if (compared(nd_[j]) == compared(nd_[k])) ++k;
      border[j] = k;
    }
    size_t k = 0;  // needle bytes matched just before i
    for (size_t i = q; i < n_; ++i) {
      const unsigned char c = compared(h_[i]);
      while (k > 0 && c != compared(nd_[k])) k = border[k - 1];
      if (c == compared(nd_[k])) ++k;
      if (k == m_) {
        const size_t at = i + 1 - m_;
        if (at_character_start(at)) return at;
        k = border[k - 1];
      }
    }
    return npos;
  }

 private:
  unsigned char compared(unsigned char c) const { return ignore_case_ ? fold_byte(c) : c; }

  // The three rarest needle bytes at distinct offsets, preferring distinct values (the
  // same byte at two offsets rejects little more than once) and, among equals, the later
  // offset: codes and entries vary least at their start. Short needles repeat a probe.
  void choose_probes() {
    size_t chosen = 0;
    for (; chosen < 3 && chosen < m_; ++chosen) {
      int best_cost = 0;
      size_t best = npos;
      for (size_t off = m_; off-- > 0;) {
        bool offset_taken = false, value_taken = false;
        const Probe p = probe_at(off);
        for (size_t i = 0; i < chosen; ++i) {
          offset_taken |= probes_[i].offset == off;
          value_taken |= probes_[i].value == p.value;
        }
        if (offset_taken) continue;
        const int cost = (value_taken ? 8 : 0) + commonness(nd_[off], ignore_case_);
        if (best == npos || cost < best_cost) {
          best_cost = cost;
          best = off;
        }
      }
      probes_[chosen] = probe_at(best);
    }
    for (; chosen < 3; ++chosen) probes_[chosen] = probes_[0];
  }

  Probe probe_at(size_t off) const {
    const unsigned char c = compared(nd_[off]);
    const bool letter = ignore_case_ && c >= 'a' && c <= 'z';
    return Probe{off, c, static_cast<unsigned char>(letter ? 0x20 : 0)};
  }

  // A full match at q that is a character start.
  bool accept(size_t q) {
    work_ += m_;
    if (ignore_case_) {
      for (size_t i = 0; i < m_; ++i) {
        if (fold_byte(h_[q + i]) != fold_byte(nd_[i])) return false;
      }
    } else if (std::memcmp(h_ + q, nd_, m_) != 0) {
      return false;
    }
    return at_character_start(q);
  }

  // The parity rule of search_kernel.h. A match that is not a character start lies on a
  // second byte, so the position after it is a character start and becomes the new
  // known one: no later count goes back past it.
  bool at_character_start(size_t q) {
    size_t k = q;
    while (k > known_ && is_lead_byte(static_cast<char>(h_[k - 1]))) --k;
    if ((q - k) % 2 == 0) return true;
    known_ = q + 1;
    return false;
  }

  // The exact checks have compared more than eight bytes per position scanned (plus a
  // start-up allowance): only a needle longer than eight bytes among many near-matches
  // gets here, and the prefix table then bounds the rest of the search.
  bool overworked(size_t q) const { return work_ > 8 * (q - from_) + 4096; }

  const unsigned char* h_;
  size_t n_;
  const unsigned char* nd_;
  size_t m_;
  size_t from_;
  size_t known_;  // a character start at or before every candidate still to come
  size_t work_ = 0;
  bool ignore_case_;
  Probe probes_[3];
};

// The vector scans keep each probe in its own named registers: written as loops over
// arrays, the probes stay in memory at -O2 and the scan runs at a third of its speed.

#ifdef __SSE2__
// The filter for 16 positions at a time: a byte of 0xFF where all three probes agree.
struct Filter16 {
  explicit Filter16(const Search& s)
      : at0(s.hay() + s.probe(0).offset), at1(s.hay() + s.probe(1).offset), at2(s.hay() + s.probe(2).offset),
        value0(_mm_set1_epi8(static_cast<char>(s.probe(0).value))),
        value1(_mm_set1_epi8(static_cast<char>(s.probe(1).value))),
        value2(_mm_set1_epi8(static_cast<char>(s.probe(2).value))),
        fold0(_mm_set1_epi8(static_cast<char>(s.probe(0).fold))),
        fold1(_mm_set1_epi8(static_cast<char>(s.probe(1).fold))),
        fold2(_mm_set1_epi8(static_cast<char>(s.probe(2).fold))) {}

  template <bool Fold>
  __m128i agree(size_t q) const {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at0 + q));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at1 + q));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at2 + q));
    if constexpr (Fold) {
      a = _mm_or_si128(a, fold0);
      b = _mm_or_si128(b, fold1);
      c = _mm_or_si128(c, fold2);
    }
    return _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, value0), _mm_cmpeq_epi8(b, value1)),
                         _mm_cmpeq_epi8(c, value2));
  }

  const unsigned char *at0, *at1, *at2;  // the hay moved by each probe's offset
  __m128i value0, value1, value2, fold0, fold1, fold2;
};

template <bool Fold>
size_t scan_sse2(Search& s, size_t q) {
  const Filter16 filter(s);
  const size_t last = s.last();
  size_t found;
  // 64 positions per round; its loads reach at most q + 63 + (needle length - 1), the
  // last byte of the text.
  while (q <= last && last - q >= 63) {
    const __m128i e0 = filter.agree<Fold>(q), e1 = filter.agree<Fold>(q + 16);
    const __m128i e2 = filter.agree<Fold>(q + 32), e3 = filter.agree<Fold>(q + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(e0, e1), _mm_or_si128(e2, e3))) != 0) {
      const uint64_t mask = static_cast<uint64_t>(_mm_movemask_epi8(e0)) |
                            static_cast<uint64_t>(_mm_movemask_epi8(e1)) << 16 |
                            static_cast<uint64_t>(_mm_movemask_epi8(e2)) << 32 |
                            static_cast<uint64_t>(_mm_movemask_epi8(e3)) << 48;
      if (s.decided(q, mask, found)) return found;
    }
    q += 64;
  }
  while (q <= last && last - q >= 15) {
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(filter.agree<Fold>(q)));
    if (mask != 0 && s.decided(q, mask, found)) return found;
    q += 16;
  }
  return s.bytewise_from(q);
}
#endif

#if VARNEL_AVX2_SCAN
// The filter for 32 positions at a time, as Filter16.
struct Filter32 {
  __attribute__((target("avx2"))) explicit Filter32(const Search& s)
      : at0(s.hay() + s.probe(0).offset), at1(s.hay() + s.probe(1).offset), at2(s.hay() + s.probe(2).offset),
        value0(_mm256_set1_epi8(static_cast<char>(s.probe(0).value))),
        value1(_mm256_set1_epi8(static_cast<char>(s.probe(1).value))),
        value2(_mm256_set1_epi8(static_cast<char>(s.probe(2).value))),
        fold0(_mm256_set1_epi8(static_cast<char>(s.probe(0).fold))),
        fold1(_mm256_set1_epi8(static_cast<char>(s.probe(1).fold))),
        fold2(_mm256_set1_epi8(static_cast<char>(s.probe(2).fold))) {}

  template <bool Fold>
  __attribute__((target("avx2"))) __m256i agree(size_t q) const {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at0 + q));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at1 + q));
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at2 + q));
    if constexpr (Fold) {
      a = _mm256_or_si256(a, fold0);
      b = _mm256_or_si256(b, fold1);
      c = _mm256_or_si256(c, fold2);
    }
    return _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(a, value0), _mm256_cmpeq_epi8(b, value1)),
                            _mm256_cmpeq_epi8(c, value2));
  }

  const unsigned char *at0, *at1, *at2;
  __m256i value0, value1, value2, fold0, fold1, fold2;
};

template <bool Fold>
__attribute__((target("avx2"))) size_t scan_avx2(Search& s, size_t q) {
  const Filter32 filter(s);
  const size_t last = s.last();
  size_t found;
  // 128 positions per round, tested at once; its loads reach at most the last byte.
  while (q <= last && last - q >= 127) {
    const __m256i e0 = filter.agree<Fold>(q), e1 = filter.agree<Fold>(q + 32);
    const __m256i e2 = filter.agree<Fold>(q + 64), e3 = filter.agree<Fold>(q + 96);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(e0, e1), _mm256_or_si256(e2, e3));
    if (!_mm256_testz_si256(any, any)) {
      const uint64_t low = static_cast<uint32_t>(_mm256_movemask_epi8(e0)) |
                           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(e1))) << 32;
      const uint64_t high = static_cast<uint32_t>(_mm256_movemask_epi8(e2)) |
                            static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(e3))) << 32;
      if (s.decided(q, low, found) || s.decided(q + 64, high, found)) return found;
    }
    q += 128;
  }
  while (q <= last && last - q >= 31) {
    const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(filter.agree<Fold>(q)));
    if (mask != 0 && s.decided(q, mask, found)) return found;
    q += 32;
  }
  return s.bytewise_from(q);
}

// __builtin_cpu_supports reports AVX2 only when the system saves the YMM registers too.
// Asked on every search: after the first call it costs a few instructions, and it needs no
// guarded static (whose guard would bring a lock into the module).
bool avx2_supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
#endif

}  // namespace

bool path_available(SearchPath path) {
  switch (path) {
    case SearchPath::bytewise:
    case SearchPath::prefix_table:
      return true;
    case SearchPath::sse2:
#ifdef __SSE2__
      return true;
#else
      return false;
#endif
    case SearchPath::avx2:
#if VARNEL_AVX2_SCAN
      return avx2_supported();
#else
      return false;
#endif
  }
  return false;
}

size_t find_from_on(SearchPath path, std::string_view hay, std::string_view needle, size_t from,
                    bool ignore_case) {
  if (needle.empty() || from > hay.size() || hay.size() - from < needle.size()) return npos;
  Search s(hay, needle, from, ignore_case);
  switch (path) {
    case SearchPath::bytewise:
      return s.bytewise_from(from);
    case SearchPath::prefix_table:
      return s.prefix_table_from(from);
    case SearchPath::sse2:
#ifdef __SSE2__
      return s.folds() ? scan_sse2<true>(s, from) : scan_sse2<false>(s, from);
#else
      break;
#endif
    case SearchPath::avx2:
#if VARNEL_AVX2_SCAN
      return s.folds() ? scan_avx2<true>(s, from) : scan_avx2<false>(s, from);
#else
      break;
#endif
  }
  return s.bytewise_from(from);
}

size_t find_from(std::string_view hay, std::string_view needle, size_t from, bool ignore_case) {
#if VARNEL_AVX2_SCAN
  if (avx2_supported()) return find_from_on(SearchPath::avx2, hay, needle, from, ignore_case);
#endif
#ifdef __SSE2__
  return find_from_on(SearchPath::sse2, hay, needle, from, ignore_case);
#else
  return find_from_on(SearchPath::bytewise, hay, needle, from, ignore_case);
#endif
}

size_t count_byte(std::string_view text, char byte) {
  size_t count = 0, i = 0;
#ifdef __SSE2__
  // Each lane counts its matches down from 0 in a byte for up to 255 blocks; the lanes are
  // then summed (psadbw) before a byte could wrap.
  const __m128i want = _mm_set1_epi8(byte);
  while (text.size() - i >= 16) {
    __m128i lanes = _mm_setzero_si128();
    for (int block = 0; block < 255 && text.size() - i >= 16; ++block, i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, want));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; i < text.size(); ++i) count += text[i] == byte;
  return count;
}

}  // namespace varnel::kernel
