// The fast text toolkit against the literal model (tests/model/text_model.h): the input is
// decoded into one operation and its arguments, both sides run, and any difference aborts
// with the inputs printed hex-escaped.
//
// Text bytes are mostly mapped onto a small alphabet of the bytes that decide the rules
// (separators, letters at the edges of A–Z and a–z, lead bytes 0x80–0xFF, and zero in byte
// strings); a piece may be repeated to give long, periodic texts for the vector scans and
// the near-match handover; needles are usually cut from the text so that they are found.
#include <fuzzer/FuzzedDataProvider.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/model/text_model.h"
#include "tests/support/test_support.h"
#include "text/search_kernel.h"
#include "text/text_toolkit.h"

namespace {

using namespace varnel;
using std::nullopt;
using testing::hex;
using testing::show;
using Pieces = std::vector<std::string>;

// Zero stands last on purpose: needle() takes its remainder by one less than the size to leave it
// out. 0xB0 is listed twice and so comes up twice as often as any other entry.
constexpr char kAlphabet[] = {',',    '=',    '\r',   '\n',   ';',    'A',    'a',    'B',
                              'b',    'Z',    'z',    '@',    '[',    '`',    '{',    '9',
                              '3',    '0',    '1',    'S',    '\\',   '/',    '\x80', '\xB0',
                              '\xC1', '\xE1', '\xFF', '\xB0', '\x95', ' ',    '\x7F', '\0'};
// 32 divides 256, so each entry stands for exactly eight byte values: 0x41 is 65, and 65 % 32 = 1
// gives '='. Another size would also change what saved inputs decode to.
static_assert(sizeof kAlphabet == 32);



[[noreturn]] void mismatch(const std::string& what) {
  std::fprintf(stderr, "fast and model differ: %s\n", what.c_str());
  std::abort();
}

// Signed and unsigned 32-bit results both widen to int64_t without loss, so one overload serves
// positions, counts and float bit patterns.
void expect_same(int64_t fast, int64_t model, const std::string& inputs) {
  if (fast != model) mismatch(inputs + " -> fast " + std::to_string(fast) + ", model " + std::to_string(model));
}
// Length and every byte count here, zero bytes included, and hex() keeps such bytes visible in the
// message.
void expect_same(const std::string& fast, const std::string& model, const std::string& inputs) {
  if (fast != model) mismatch(inputs + " -> fast " + hex(fast) + ", model " + hex(model));
}
void expect_same(const Pieces& fast, const Pieces& model, const std::string& inputs) {
  if (fast != model) mismatch(inputs + " -> fast " + show(fast) + ", model " + show(model));
}

// Turns the input into arguments. The order of the draws is the input format, so adding, dropping
// or swapping one changes the meaning of every saved input. When the data runs out, integer draws
// give the low end of their range and flags give false, so decoding still ends.
class Decoder {
 public:
  Decoder(const uint8_t* data, size_t size) : in_(data, size) {}

  // A byte string, or with texts_only a text (zero bytes become 0xB0).
  std::string bytes(bool texts_only) {
    const bool raw = in_.ConsumeIntegralInRange(0, 7) == 0;
    const int repeat = in_.ConsumeBool() ? 1 : in_.ConsumeIntegralInRange(1, 200);
    std::string piece = in_.ConsumeRandomLengthString(256);
    for (char& c : piece) {
      if (!raw) c = kAlphabet[static_cast<unsigned char>(c) % sizeof kAlphabet];
      // Runs after the mapping because the alphabet itself yields zero (byte 0x1F maps to entry
      // 31), and it covers raw pieces too.
      if (texts_only && c == '\0') c = '\xB0';
    }
    std::string out;
    // The size is tested before a piece is added, so the result can pass 20000 by less than one
    // piece: 256 bytes repeated 200 times stops at 79 copies, 20224 bytes.
    for (int i = 0; i < repeat && out.size() < 20000; ++i) out += piece;
    return out;
  }
  std::string text() { return bytes(true); }

  // A needle: mostly cut from `text`, sometimes with letter case swapped.
  std::string needle(const std::string& text) {
    // The empty test must come first: size() - 1 below would wrap for an empty text.
    if (!text.empty() && in_.ConsumeIntegralInRange(0, 3) != 0) {
      const size_t at = in_.ConsumeIntegralInRange<size_t>(0, text.size() - 1);
      // substr clips at the end of the text, and a length of 0 gives an empty needle, which
      // callers must expect.
      std::string cut = text.substr(at, in_.ConsumeIntegralInRange<size_t>(0, 100));
      if (in_.ConsumeBool()) {
        for (char& c : cut) {
          // Setting bit 0x20 folds 'A' to 'a' but sends '@' to '`' and '[' to '{', both just
          // outside the range, so only letters are swapped. Bytes from 0x80 up fall outside it as
          // well.
          const char small = static_cast<char>(c | 0x20);
          if (small >= 'a' && small <= 'z' && in_.ConsumeBool()) c ^= 0x20;
        }
      }
      return cut;
    }
    std::string own = in_.ConsumeRandomLengthString(16);
    // The remainder by 31 never reaches the final zero entry. A needle cut from a byte string can
    // still hold zeros.
    for (char& c : own) c = kAlphabet[static_cast<unsigned char>(c) % (sizeof kAlphabet - 1)];
    return own;
  }

  // A position or count: absent, near the range 0..length, or any 32-bit value.
  std::optional<int32_t> position(size_t length) {
    switch (in_.ConsumeIntegralInRange(0, 3)) {
      case 0: return nullopt;
      case 3: return in_.ConsumeIntegral<int32_t>();
      default: {
        const auto n = static_cast<int32_t>(length);
        // Reaches a little past both ends: a length of 5 gives -3 to 8. The sum cannot overflow,
        // since bytes() stays below 20256.
        return in_.ConsumeIntegralInRange<int32_t>(-3, n + 3);
      }
    }
  }
  int32_t given_position(size_t length) {
    const std::optional<int32_t> p = position(length);
    // For operations whose position is not optional; absent becomes 0, which therefore comes up
    // more often.
    return p ? *p : 0;
  }

  std::optional<std::string> maybe(std::string value) {
    // The caller has already drawn the value, so its input is used up even when the result is
    // absent.
    if (in_.ConsumeBool()) return nullopt;
    return value;
  }

  bool flag() { return in_.ConsumeBool(); }
  int choice(int most) { return in_.ConsumeIntegralInRange(0, most); }
  double number() {
    // This draw gives finite values only; the raw bit pattern below also reaches NaN and the
    // infinities.
    if (in_.ConsumeBool()) return in_.ConsumeFloatingPoint<double>();
    uint64_t bits = in_.ConsumeIntegral<uint64_t>();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
  }
  uint32_t bits32() { return in_.ConsumeIntegral<uint32_t>(); }

 private:
  FuzzedDataProvider in_;
};

// The view points into the caller's string, so the optional passed in must be a named variable
// that outlives it. Absent stays distinct from empty.
std::optional<std::string_view> view_of(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : nullopt;
}

Pieces members(const TextArray& a) {
  Pieces out;
  // Members are numbered from 1 to member_count() inclusive.
  for (int32_t i = 1; i <= a.member_count(); ++i) out.push_back(a.at(i));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Decoder in(data, size);
  switch (in.choice(9)) {
    case 0: {
      // Declarators in one declaration are evaluated left to right, so t is decoded before u.
      // Draws written as arguments of one call would have no fixed order.
      const std::string t = in.text(), u = in.text();
      const int32_t start = in.given_position(t.size()), n = in.given_position(t.size());
      const std::string args = hex(t) + ", " + hex(u) + ", " + std::to_string(start) + ", " + std::to_string(n);
      expect_same(text_left(t, n), model::text_left(t, n), "text_left " + args);
      expect_same(text_mid(t, start, n), model::text_mid(t, start, n), "text_mid " + args);
      expect_same(compare_texts(t, u), model::compare_texts(t, u), "compare_texts " + args);
      expect_same(concat_texts({t, u}), model::concat_texts({t, u}), "concat_texts " + args);
      break;
    }
    case 1: {
      // The conversions of the host's parameters and of the count written back, run with
      // invalid operation, division by zero and overflow unmasked: one that signals is a
      // crash (SIGFPE). The models run with every exception masked.
      const double x = in.number();
      // The same 32 bits serve twice: as a float's pattern for the truncation and as an unsigned
      // count for the rounding.
      const uint32_t bits = in.bits32();
      float f;
      std::memcpy(&f, &bits, 4);
      feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
      const int32_t from_double = truncate_to_int(x);
      const int32_t from_float = truncate_float_bits(bits);
      const uint32_t nearest = nearest_float_bits(bits);
      // Masked again before the models run: their plain conversions may signal, for example on
      // NaN.
      fedisableexcept(FE_ALL_EXCEPT);
      char args[40];
      std::snprintf(args, sizeof args, "%.17g", x);
      expect_same(from_double, model::truncate_to_int(x), std::string("truncate_to_int ") + args);
      std::snprintf(args, sizeof args, "0x%08X", bits);
      expect_same(from_float, model::truncate_to_int(static_cast<double>(f)), std::string("truncate_float_bits ") + args);
      // The language's own conversion is the reference here. 16777217 has no exact float and
      // rounds to 16777216 in the default mode, pattern 0x4B800000; comparing patterns demands the
      // exact bits.
      const float rounded = static_cast<float>(bits);
      uint32_t want;
      std::memcpy(&want, &rounded, 4);
      expect_same(nearest, want, "nearest_float_bits " + std::to_string(bits));
      break;
    }
    case 2: {
      const std::string t = in.text(), needle = in.needle(t);
      const std::optional<int32_t> start = in.position(t.size());
      const bool fold = in.flag();
      expect_same(find_text(t, needle, start, fold), model::find_text(t, needle, start, fold),
                  "find_text " + hex(t) + ", " + hex(needle) + ", " + show(start) + (fold ? ", ignore_case" : ""));
      break;
    }
    case 3: {
      // Every search path of the kernel, on an exactly sized copy so that a read past the
      // end is seen.
      const std::string t = in.text();
      std::string needle = in.needle(t);
      // The paths below are given at least one byte to look for.
      if (needle.empty()) needle = ",";
      // A start from 0 to one past the end is drawn, so a 3-byte text gives 0 to 4. The cap only
      // keeps the cast to int in range.
      const size_t from = static_cast<size_t>(in.choice(static_cast<int>(std::min<size_t>(t.size() + 1, 1 << 20))));
      const bool fold = in.flag();
      // The model counts positions from 1 and the kernel from 0, hence the + 1 here and on the hit
      // below. One model answer judges all paths.
      const int32_t want = model::find_text(t, needle, static_cast<int32_t>(from + 1), fold);
      std::unique_ptr<char[]> exact(new char[t.size()]);
      std::memcpy(exact.get(), t.data(), t.size());
      using kernel::SearchPath;
      for (SearchPath path : {SearchPath::bytewise, SearchPath::sse2, SearchPath::avx2, SearchPath::prefix_table}) {
        // A path this machine cannot run is skipped, so a run covers only the paths available on
        // it.
        if (!kernel::path_available(path)) continue;
        const size_t hit = kernel::find_from_on(path, {exact.get(), t.size()}, needle, from, fold);
        // A hit at offset 4 compares as 5, and npos compares as -1.
        expect_same(hit == kernel::npos ? -1 : static_cast<int64_t>(hit) + 1, want,
                    "search path " + std::to_string(static_cast<int>(path)) + ": " + hex(t) + ", " + hex(needle) +
                        ", from " + std::to_string(from) + (fold ? ", ignore_case" : ""));
      }
      break;
    }
    case 4: {
      const std::string t = in.text();
      const std::optional<std::string> delimiter = in.maybe(in.needle(t));
      // Small limits, mostly -3 to 7, so that a limit often falls below the number of pieces.
      const std::optional<int32_t> limit = in.position(4);
      const auto d = view_of(delimiter);
      expect_same(members(split_text(t, d, limit)), model::split_text(t, d, limit),
                  "split_text " + hex(t) + ", " + show(d) + ", " + show(limit));
      break;
    }
    case 5: {
      const std::string b = in.bytes(false);
      const int32_t n = in.given_position(b.size());
      // Gives -10 to 290, so negative and zero counts are tried too.
      const int32_t zeros = in.choice(300) - 10;
      expect_same(right_bytes(b, n), model::right_bytes(b, n), "right_bytes " + hex(b) + ", " + std::to_string(n));
      expect_same(zero_bytes(zeros), model::zero_bytes(zeros), "zero_bytes " + std::to_string(zeros));
      expect_same(bytes_to_text(b), model::bytes_to_text(b), "bytes_to_text " + hex(b));
      expect_same(byte_count(b), model::byte_count(b), "byte_count " + hex(b));
      break;
    }
    case 6: {
      const std::string b = in.bytes(false);
      // Half the time a run of 0 to 5 zero bytes is replaced, which includes the empty pattern;
      // otherwise a needle that usually occurs.
      const std::string old = in.flag() ? std::string(static_cast<size_t>(in.choice(5)), '\0') : in.needle(b);
      // The replacement is cut to 4 bytes, so it can be shorter than, as long as or longer than
      // what it replaces, or absent.
      const std::optional<std::string> with = in.maybe(in.bytes(false).substr(0, 4));
      const std::optional<int32_t> start = in.position(b.size());
      const std::optional<int32_t> limit = in.position(4);
      const auto w = view_of(with);
      expect_same(replace_bytes(b, old, w, start, limit), model::replace_bytes(b, old, w, start, limit),
                  "replace_bytes " + hex(b) + ", " + hex(old) + ", " + show(w) + ", " + show(start) + ", " +
                      show(limit));
      break;
    }
    case 7: {
      const std::string t = in.text();
      // Each marker is chosen on its own, so fixed and cut ones mix, and the closing one may occur
      // before the opening one or equal it.
      const std::string from = in.flag() ? "=" : in.needle(t);
      const std::string to = in.flag() ? "\r\n" : in.needle(t);
      const std::string want = model::text_between(t, from, to);
      const std::string args = hex(t) + ", " + hex(from) + ", " + hex(to);
      expect_same(text_between(t, from, to), want, "text_between " + args);
      // Copied into a string for the comparison while t, which the view may point into, is still
      // alive.
      expect_same(std::string(text_between_view(t, from, to)), want, "text_between_view " + args);
      break;
    }
    case 8: {
      const std::string t = in.text(), needle = in.needle(t);
      const bool fold = in.flag();
      expect_same(count_occurrences(t, needle, fold), model::count_occurrences(t, needle, fold),
                  "count_occurrences " + hex(t) + ", " + hex(needle) + (fold ? ", ignore_case" : ""));
      break;
    }
    // Takes the value 9, the last that choice(9) can give.
    default: {
      const std::string path = in.text();
      const char separator = in.flag() ? '\\' : '/';
      expect_same(directory_of(path, separator), model::directory_of(path, separator),
                  "directory_of " + hex(path) + ", " + hex(std::string(1, separator)));
      break;
    }
  }
  // Reached only when both sides agreed, since a mismatch aborts.
  return 0;
}
