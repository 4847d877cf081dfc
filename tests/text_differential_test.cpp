// Every fast text operation against the literal model (tests/model/text_model.h) over
// seeded random inputs: small alphabets rich in the bytes that decide the rules
// (separators, letters at both edges of A–Z and a–z, lead bytes 0x80–0xFF, zero bytes in
// byte strings), positions and counts in and out of range, needles mostly cut from the
// text so that they are found, and texts long enough for the vector scans. Each search
// path of the kernel is proven on its own, whichever one this processor would pick.
//
// The seed is fixed, so a run is reproducible; VARNEL_TEXT_SEED=<n> picks another. A
// mismatch prints the seed, the case number and the inputs, hex-escaped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "tests/model/text_model.h"
#include "tests/support/test_support.h"
#include "text/search_kernel.h"
#include "text/text_toolkit.h"

namespace varnel {
namespace {

using std::nullopt;
using testing::hex;
using testing::show;
using Pieces = std::vector<std::string>;

uint64_t seed() {
  const char* s = std::getenv("VARNEL_TEXT_SEED");
  return s != nullptr ? std::strtoull(s, nullptr, 10) : 20240611;
}

// splitmix64: the same sequence on every platform and standard library.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
  bool percent(unsigned p) { return below(100) < p; }
  template <class T, size_t N>
  const T& pick(const T (&items)[N]) { return items[below(N)]; }

 private:
  uint64_t state_;
};

// ---- Inputs --------------------------------------------------------------------------

const char kTextBytes[] = {',', '=', '\r', '\n', ';', 'A', 'a', 'B', 'b', 'Z', 'z', '@', '[', '`', '{',
                           '9', '3', '0', '1', '\x80', '\xB0', '\xC1', '\xE1', '\xFF', '\\'};
const char kLeadBytes[] = {'\x80', '\xB0', '\xC1', '\xE1', '\xFF'};
const char* const kTokens[] = {"SH600519,", "sz000001,", "993001", "=", "\r\n", ";", ",", "\xB0", "\xB0\xB0",
                               "a", "A", "Zz", "\xC1\xE1", "S1,", "=993\xB0\r\n"};

size_t random_length(Random& r) {
  switch (r.below(20)) {
    case 0: return 0;
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: return 1 + r.below(8);
    case 8: case 9: case 10: case 11: case 12: return 9 + r.below(56);
    case 13: case 14: case 15: case 16: case 17: case 18: return 65 + r.below(250);
    default: return 300 + r.below(1700);
  }
}

// A text (no zero byte) in one of a few styles.
std::string random_text(Random& r) {
  const size_t length = random_length(r);
  std::string t;
  const size_t style = r.below(4);
  while (t.size() < length) {
    switch (style) {
      case 0:  // the small alphabet
        t.push_back(r.pick(kTextBytes));
        break;
      case 1:  // mostly lead bytes
        t.push_back(r.percent(75) ? r.pick(kLeadBytes) : r.pick(kTextBytes));
        break;
      case 2:  // catalogue-like tokens
        t += r.pick(kTokens);
        break;
      default:  // long runs of lead bytes between short stretches of the alphabet
        t.append(r.below(100), r.pick(kLeadBytes));
        for (size_t i = r.below(6); i > 0; --i) t.push_back(r.pick(kTextBytes));
        break;
    }
  }
  if (t.size() > length) t.resize(length);
  return t;
}

// A byte string: a text with zero bytes mixed in, sometimes in runs.
std::string random_bytes(Random& r) {
  std::string b = random_text(r);
  for (char& c : b) {
    if (r.percent(20)) c = '\0';
  }
  if (r.percent(30)) b.insert(r.below(b.size() + 1), std::string(r.below(12), '\0'));
  return b;
}

// Swaps the case of some letters, so that ignore_case has something to fold.
std::string mix_case(Random& r, std::string s) {
  for (char& c : s) {
    const char small = static_cast<char>(c | 0x20);
    if (small >= 'a' && small <= 'z' && r.percent(50)) c ^= 0x20;
  }
  return s;
}

// A needle: mostly a piece of the text, so that it is found, sometimes in the other case;
// sometimes empty or a few bytes of the alphabet.
std::string random_needle(Random& r, const std::string& text) {
  const size_t kind = r.below(10);
  if (kind == 0) return "";
  if (kind <= 6 && !text.empty()) {
    const size_t at = r.below(text.size());
    const size_t most = r.percent(80) ? 12 : 80;
    std::string piece = text.substr(at, 1 + r.below(most));
    return r.percent(30) ? mix_case(r, piece) : piece;
  }
  std::string s;
  for (size_t i = 1 + r.below(4); i > 0; --i) s.push_back(r.pick(kTextBytes));
  return s;
}

// A position or count: absent now and then, otherwise in range, at the edges, or far out.
std::optional<int32_t> random_position(Random& r, size_t length, bool may_be_absent = true) {
  if (may_be_absent && r.percent(20)) return nullopt;
  const auto n = static_cast<int32_t>(length);
  const int32_t edges[] = {INT32_MIN, -5, -1, 0, 1, 2, n - 1, n, n + 1, n + 2, INT32_MAX};
  if (r.percent(50)) return r.pick(edges);
  return static_cast<int32_t>(r.below(length + 3));
}

// ---- Reporting -----------------------------------------------------------------------



// A copy in a heap block of exactly its size, so that AddressSanitizer sees a read past
// the end (a std::string would offer its terminating zero).
class ExactCopy {
 public:
  explicit ExactCopy(std::string_view s) : bytes_(new char[s.size()]), size_(s.size()) {
    std::memcpy(bytes_.get(), s.data(), s.size());
  }
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_;
};

Pieces members(const TextArray& a) {
  Pieces out;
  for (int32_t i = 1; i <= a.member_count(); ++i) out.push_back(a.at(i));
  return out;
}

// Runs `cases` random cases; each gives "" when fast and model agree, or a description of
// the mismatch. Stops at the first mismatch.
template <class Case>
void run_cases(const char* what, int cases, Case one_case) {
  uint64_t mixed = seed();
  for (const char* c = what; *c != '\0'; ++c) mixed = (mixed ^ static_cast<unsigned char>(*c)) * 0x100000001B3ull;
  Random r(mixed);  // each test its own sequence, the same on every platform
  for (int i = 0; i < cases; ++i) {
    const std::string mismatch = one_case(r);
    if (!mismatch.empty()) {
      ADD_FAILURE() << what << ": seed " << seed() << ", case " << i << ": " << mismatch;
      return;
    }
  }
}

template <class T>
std::string differ(const T& fast, const T& model, const std::string& inputs) {
  if (fast == model) return "";
  std::ostringstream out;
  out << inputs << " -> fast " << fast << ", model " << model;
  return out.str();
}

std::string differ(const std::string& fast, const std::string& model, const std::string& inputs) {
  return fast == model ? "" : inputs + " -> fast " + hex(fast) + ", model " + hex(model);
}

std::string differ(const Pieces& fast, const Pieces& model, const std::string& inputs) {
  return fast == model ? "" : inputs + " -> fast " + show(fast) + ", model " + show(model);
}

constexpr int kCases = 4000;

// ---- Tests ---------------------------------------------------------------------------

TEST(TextDifferential, LeftMidCompareConcat) {
  run_cases("left/mid/compare/concat", kCases, [](Random& r) {
    const std::string t = random_text(r);
    const std::string u = r.percent(30) ? t.substr(0, r.below(t.size() + 1)) : random_text(r);
    const int32_t n = *random_position(r, t.size(), false);
    const int32_t start = *random_position(r, t.size(), false);
    const std::string in = "t " + hex(t) + ", u " + hex(u) + ", n " + std::to_string(n) +
                           ", start " + std::to_string(start);
    std::string d = differ(text_length(t), model::text_length(t), "length " + in);
    if (d.empty()) d = differ(text_left(t, n), model::text_left(t, n), "left " + in);
    if (d.empty()) d = differ(text_mid(t, start, n), model::text_mid(t, start, n), "mid " + in);
    if (d.empty()) d = differ(compare_texts(t, u), model::compare_texts(t, u), "compare " + in);
    if (d.empty()) d = differ(compare_texts(u, t), model::compare_texts(u, t), "compare (u, t) " + in);
    if (d.empty()) d = differ(concat_texts({t, "", u}), model::concat_texts({t, "", u}), "concat " + in);
    return d;
  });
}

TEST(TextDifferential, TruncateToInt) {
  const double two63 = 9223372036854775808.0;
  const double edges[] = {0.0,    -0.0,   0.5,   -0.5,  2147483647.0, 2147483648.0, -2147483648.0,
                          -2147483649.0,  4294967296.0,  4294967301.0, 9007199254740993.0,
                          two63,  -two63, std::nextafter(two63, 0.0),   std::nextafter(-two63, -1e300),
                          std::numeric_limits<double>::infinity(),      -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(),     std::numeric_limits<double>::denorm_min()};
  run_cases("truncate_to_int", 20 * kCases, [&](Random& r) {
    double x;
    switch (r.below(5)) {
      case 0: x = r.pick(edges); break;
      case 1: {  // any bit pattern: NaNs, infinities, denormals, every exponent
        const uint64_t bits = r.next();
        std::memcpy(&x, &bits, sizeof x);
        break;
      }
      case 2: x = static_cast<double>(static_cast<int64_t>(r.next())) + static_cast<double>(r.below(1000)) / 1000; break;
      case 3: x = std::ldexp(static_cast<double>(r.next() >> 11), static_cast<int>(r.below(80)) - 60) * (r.percent(50) ? 1 : -1); break;
      default: {  // a float from the host, truncated from its own bits too
        const uint32_t bits = static_cast<uint32_t>(r.next());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        x = f;
        char in[64];
        std::snprintf(in, sizeof in, "float bits 0x%08X", bits);
        const std::string d = differ(truncate_float_bits(bits), model::truncate_to_int(x), in);
        if (!d.empty()) return d;
        break;
      }
    }
    char in[64];
    std::snprintf(in, sizeof in, "x %.17g", x);
    return differ(truncate_to_int(x), model::truncate_to_int(x), in);
  });
}

// The count written at the last bar: the float nearest to it, as the processor's own
// conversion (rounding to nearest, ties to even) gives it.
TEST(TextDifferential, NearestFloatBits) {
  run_cases("nearest_float_bits", 20 * kCases, [&](Random& r) {
    uint32_t n;
    switch (r.below(3)) {
      case 0: n = static_cast<uint32_t>(r.below(70000)); break;
      case 1: n = (1u << r.below(32)) + static_cast<uint32_t>(r.below(600)) - 300u; break;  // around powers of two
      default: n = static_cast<uint32_t>(r.next()); break;
    }
    const float f = static_cast<float>(n);
    uint32_t want;
    std::memcpy(&want, &f, 4);
    return differ(nearest_float_bits(n), want, "n " + std::to_string(n));
  });
}

std::string check_find(const std::string& t, const std::string& needle, std::optional<int32_t> start, bool fold) {
  return differ(find_text(t, needle, start, fold), model::find_text(t, needle, start, fold),
                "find t " + hex(t) + ", needle " + hex(needle) + ", start " + show(start) +
                    (fold ? ", ignore_case" : ""));
}

TEST(TextDifferential, FindText) {
  run_cases("find_text", 4 * kCases, [](Random& r) {
    const std::string t = random_text(r);
    const std::string needle = random_needle(r, t);
    const std::optional<int32_t> start = random_position(r, t.size());
    std::string d = check_find(t, needle, start, false);
    return d.empty() ? check_find(t, needle, start, true) : d;
  });
}

// Each search path of the kernel on its own, at every start a find_text can give it.
TEST(TextDifferential, EverySearchPath) {
  using kernel::SearchPath;
  const SearchPath paths[] = {SearchPath::bytewise, SearchPath::sse2, SearchPath::avx2, SearchPath::prefix_table};
  run_cases("search paths", 4 * kCases, [&](Random& r) {
    const std::string t = random_text(r);
    std::string needle = random_needle(r, t);
    if (needle.empty()) needle = ",";
    const size_t from = r.below(t.size() + 2);
    const bool fold = r.percent(50);
    const int32_t want = model::find_text(t, needle, static_cast<int32_t>(from + 1), fold);
    const ExactCopy hay(t), sought(needle);
    for (SearchPath path : paths) {
      if (!kernel::path_available(path)) continue;
      const size_t hit = kernel::find_from_on(path, hay.view(), sought.view(), from, fold);
      const int32_t got = hit == kernel::npos ? -1 : static_cast<int32_t>(hit + 1);
      if (got != want) {
        return differ(got, want, "path " + std::to_string(static_cast<int>(path)) + ", t " + hex(t) +
                                     ", needle " + hex(needle) + ", from " + std::to_string(from) +
                                     (fold ? ", ignore_case" : ""));
      }
    }
    return std::string();
  });
}

// find_from takes the fastest scan the processor has. The ctest entries search_dispatch_*
// run this program's searches under an emulated processor with AVX2 and one without (and
// say which in VARNEL_EXPECT_AVX2), so that every search above ran on each scan the
// dispatcher can choose, whatever the machine; this holds each run to its processor.
TEST(SearchDispatch, RunsOnTheProcessorItWasGiven) {
  const char* expect = std::getenv("VARNEL_EXPECT_AVX2");
  if (expect == nullptr) GTEST_SKIP() << "run natively: the dispatcher chooses this machine's scan";
  EXPECT_EQ(kernel::path_available(kernel::SearchPath::avx2), std::string(expect) == "1");
  EXPECT_TRUE(kernel::path_available(kernel::SearchPath::sse2));
}

// Long needles among many near-matches: a needle of one repeated byte among copies of it
// broken in one byte each, so that the filter passes nearly every position and the exact
// checks hand over to the prefix table part-way; a whole copy at the end must still be
// found, at a character start or not.
TEST(TextDifferential, NearMatchesOfLongNeedles) {
  const char fills[] = {'a', 'A', '\xB0', '\xFF', ','};
  run_cases("near matches", 200, [&](Random& r) {
    const char fill = r.pick(fills);
    std::string needle(10 + r.below(60), fill);
    if (r.percent(20)) needle[r.below(needle.size())] = r.pick(kTextBytes);
    std::string t(r.below(3), '\xB0');
    for (size_t i = 20 + r.below(80); i > 0; --i) {
      std::string copy = needle;
      copy[r.below(copy.size())] = 'b';  // never one of the fills
      t += r.percent(80) ? copy : copy.substr(0, r.below(copy.size()));
    }
    if (r.percent(80)) t += needle;
    const bool fold = r.percent(50);
    const std::string sought = fold ? mix_case(r, needle) : needle;
    std::string d = check_find(t, sought, random_position(r, t.size()), fold);
    if (d.empty()) {
      d = differ(count_occurrences(t, sought, fold), model::count_occurrences(t, sought, fold),
                 "count t " + hex(t) + ", needle " + hex(sought));
    }
    return d;
  });
}

// The byte count against a plain count, at every length around the 16-byte blocks and the
// 255 blocks after which the lanes are summed, with every lane full of matches too.
TEST(TextDifferential, CountByte) {
  std::mt19937 rng(7);
  for (size_t length : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{4079}, size_t{4080},
                        size_t{4081}, size_t{9000}}) {
    for (const int density : {0, 10, 100}) {
      std::string text(length, 'S');
      for (char& c : text) c = static_cast<int>(rng() % 100) < density ? ',' : static_cast<char>('A' + rng() % 26);
      EXPECT_EQ(kernel::count_byte(text, ','), static_cast<size_t>(std::count(text.begin(), text.end(), ',')))
          << length << " bytes, " << density << "% commas";
    }
  }
}

TEST(TextDifferential, SplitText) {
  run_cases("split_text", 2 * kCases, [](Random& r) {
    const std::string t = random_text(r);
    std::optional<std::string> delimiter;
    if (!r.percent(25)) delimiter = random_needle(r, t);
    const std::optional<int32_t> limit = r.percent(40) ? nullopt : random_position(r, 6, false);
    const std::optional<std::string_view> d = delimiter ? std::optional<std::string_view>(*delimiter) : nullopt;
    return differ(members(split_text(t, d, limit)), model::split_text(t, d, limit),
                  "split t " + hex(t) + ", delimiter " + show(d) + ", limit " + show(limit));
  });
}

TEST(TextDifferential, ByteStrings) {
  run_cases("byte strings", 2 * kCases, [](Random& r) {
    const std::string b = random_bytes(r);
    const int32_t n = *random_position(r, b.size(), false);
    std::string d = differ(byte_count(b), model::byte_count(b), "count " + hex(b));
    if (d.empty()) d = differ(right_bytes(b, n), model::right_bytes(b, n), "right " + hex(b) + ", n " + std::to_string(n));
    const int32_t z = static_cast<int32_t>(r.below(40)) - 8;
    if (d.empty()) d = differ(zero_bytes(z), model::zero_bytes(z), "zero_bytes " + std::to_string(z));
    if (d.empty()) d = differ(bytes_to_text(b), model::bytes_to_text(b), "to_text " + hex(b));
    return d;
  });
}

TEST(TextDifferential, ReplaceBytes) {
  run_cases("replace_bytes", 2 * kCases, [](Random& r) {
    const std::string b = random_bytes(r);
    std::string old;
    if (r.percent(10)) {
      old = "";
    } else if (r.percent(70) && !b.empty()) {
      old = b.substr(r.below(b.size()), 1 + r.below(6));
    } else {
      old = std::string(1 + r.below(5), '\0');
    }
    std::optional<std::string> with;
    if (!r.percent(25)) with = random_bytes(r).substr(0, r.below(4));
    const std::optional<std::string_view> w = with ? std::optional<std::string_view>(*with) : nullopt;
    const std::optional<int32_t> start = random_position(r, b.size());
    const std::optional<int32_t> limit = r.percent(40) ? nullopt : random_position(r, 4, false);
    return differ(replace_bytes(b, old, w, start, limit), model::replace_bytes(b, old, w, start, limit),
                  "replace " + hex(b) + ", old " + hex(old) + ", new " + show(w) + ", start " +
                      show(start) + ", limit " + show(limit));
  });
}

TEST(TextDifferential, MarkerHelpers) {
  const char* const starts[] = {"=", "", "=9", "a", "\xB0"};
  const char* const ends[] = {"\r\n", "", ",", "A", "\n"};
  run_cases("marker helpers", 2 * kCases, [&](Random& r) {
    const std::string t = random_text(r);
    const std::string from = r.percent(60) ? r.pick(starts) : random_needle(r, t);
    const std::string to = r.percent(60) ? r.pick(ends) : random_needle(r, t);
    const std::string in = "t " + hex(t) + ", markers " + hex(from) + ", " + hex(to);
    const std::string want = model::text_between(t, from, to);
    std::string d = differ(text_between(t, from, to), want, "between " + in);
    if (d.empty()) d = differ(std::string(text_between_view(t, from, to)), want, "between_view " + in);
    const std::string needle = random_needle(r, t);
    const bool fold = r.percent(70);
    if (d.empty()) {
      d = differ(count_occurrences(t, needle, fold), model::count_occurrences(t, needle, fold),
                 "count t " + hex(t) + ", needle " + hex(needle) + (fold ? ", ignore_case" : ""));
    }
    return d;
  });
}

TEST(TextDifferential, DirectoryOf) {
  const char kPathBytes[] = {'\\', '\\', '/', 'C', ':', 'a', '.', '\x95', '\xB0', '\xFF'};
  run_cases("directory_of", kCases, [&](Random& r) {
    std::string path;
    for (size_t i = r.below(24); i > 0; --i) path.push_back(r.pick(kPathBytes));
    const char separator = r.percent(80) ? '\\' : '/';
    return differ(directory_of(path, separator), model::directory_of(path, separator),
                  "directory_of " + hex(path) + ", separator " + hex(std::string(1, separator)));
  });
}

}  // namespace
}  // namespace varnel
