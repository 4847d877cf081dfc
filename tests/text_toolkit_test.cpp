// The toolkit's edge rules, as tables. The differential test proves the same operations
// against the literal model over random inputs; these pin the rules that decide the
// engine's results.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "text/text_toolkit.h"

namespace varnel {
namespace {

using std::nullopt;
using Pieces = std::vector<std::string>;

Pieces members(const TextArray& a) {
  Pieces out;
  for (int32_t i = 1; i <= a.member_count(); ++i) out.push_back(a.at(i));
  return out;
}

TEST(TextBasics, LeftMidAndCompare) {
  EXPECT_EQ(text_left("99", 3), "99");
  EXPECT_EQ(text_left("abc", 0), "");
  EXPECT_EQ(text_left("abc", -1), "");
  EXPECT_EQ(text_left("\xB0\x41x", 1), "\xB0");  // may cut a two-byte character
  EXPECT_EQ(text_mid("abcdef", 4, 100), "def");
  EXPECT_EQ(text_mid("abcdef", 2, 2), "bc");
  for (auto [start, n] : std::vector<std::pair<int, int>>{{0, 2}, {-3, 2}, {7, 1}, {8, 1}, {1, 0}, {1, -1}}) {
    EXPECT_EQ(text_mid("abcdef", start, n), "") << start << "," << n;
  }
  EXPECT_EQ(compare_texts("", ""), 0);
  EXPECT_EQ(compare_texts("993", "993"), 0);
  EXPECT_EQ(compare_texts("99", "993"), -1);
  EXPECT_EQ(compare_texts("\xB0", "a"), 1);  // unsigned bytes
  EXPECT_EQ(concat_texts({"a", "", "b"}), "ab");
}

TEST(TextBasics, TruncateToInt) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double x;
    int32_t want;
  } cases[] = {
      {2.9, 2},           {-2.9, -2},         {0.5, 0},           {-0.5, 0},
      {2147483648.0, INT32_MIN},              {4294967301.0, 5},  {-2147483649.0, INT32_MAX},
      {nan, 0},           {1e19, 0},          {-1e19, 0},         {9223372036854775808.0, 0},
      {-9223372036854775808.0, 0},            {std::numeric_limits<double>::infinity(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_to_int(c.x), c.want) << c.x;
  // A float32 from the host: 4294967808.0f is exactly representable and keeps 512.
  EXPECT_EQ(truncate_to_int(4294967808.0f), 512);
  EXPECT_EQ(truncate_to_int(4294967301.0f), 0);  // the float rounds to 2^32
}

TEST(FindText, StartAndNeedleRules) {
  const struct {
    const char* text;
    const char* needle;
    std::optional<int32_t> start;
    bool fold;
    int32_t want;
  } cases[] = {
      {"A,B,a,", "a,", nullopt, true, 1},
      {"A,B,a,", "a,", nullopt, false, 5},
      {"A,B,a,", "a,", 0, false, 5},
      {"A,B,a,", "a,", -5, false, 5},
      {"A,B,a,", "a,", 6, false, -1},   // fewer bytes left than the needle
      {"A,B,a,", ",", 7, false, -1},    // start of length + 1
      {"abc", "", 3, false, 1},         // empty needle: 1 even for start > 1
      {"abc", "", 4, false, -1},        // ... but nothing is searched beyond the end
      {"", "", nullopt, false, -1},
      {"abcabc", "bc", 3, false, 5},
      {"\xB0\x41", "\xB0\x61", nullopt, true, 1},   // the second byte folds like a letter
      {"\xB0\xC1", "\xB0\xE1", nullopt, true, -1},  // only A-Z fold
      {"@[`{", "@[`{", nullopt, true, 1},
      {"@[`{", "`{@[", nullopt, true, -1},
      {"\xB0,,", ",", nullopt, false, 3},          // the first comma is a second byte
      {"\xB0,,", ",", 2, false, 2},                // stepping counted from the start given
      {"\xB0\xB0\xB0", "\xB0\xB0", 2, false, 2},
      {"a\xB0\x41\x42", "AB", nullopt, true, -1},  // "\x41" is the second byte of a pair
      {"\xB0" "993001,", "993001,", nullopt, false, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_text(c.text, c.needle, c.start, c.fold), c.want)
        << '"' << c.text << "\" / \"" << c.needle << '"';
  }
}

TEST(FindText, CharacterStartsFarFromTheMatch) {
  // Long runs of two-byte characters before a match, longer than one SIMD block: the
  // parity of the run decides whether the match lies on a character start.
  for (int run = 0; run < 70; ++run) {
    const std::string text = std::string(static_cast<size_t>(run), '\xB0') + "SH600519,";
    const int32_t want = run % 2 == 0 ? run + 1 : -1;
    EXPECT_EQ(find_text(text, "SH600519,", nullopt, false), want) << run;
    EXPECT_EQ(find_text(text, "sh600519,", nullopt, true), want) << run;
  }
}

TEST(SplitText, WhichPiecesAreKept) {
  const struct {
    const char* text;
    std::optional<TextView> delimiter;
    std::optional<int32_t> limit;
    Pieces want;
  } cases[] = {
      {"a,,b,", nullopt, nullopt, {"a", "", "b"}},
      {",a", nullopt, nullopt, {"", "a"}},
      {",", nullopt, nullopt, {""}},
      {"abc", nullopt, nullopt, {"abc"}},
      {"", nullopt, nullopt, {}},
      {"abc", TextView(""), nullopt, {"abc"}},
      {"aaa", TextView("aa"), nullopt, {"", "a"}},
      {"a,b,c", nullopt, 2, {"a", "b"}},
      {"a,b,c", nullopt, 3, {"a", "b", "c"}},
      {"a,b,c", nullopt, 0, {}},
      {"a,b,c", nullopt, -1, {}},
      {"a,b,", nullopt, 2, {"a", "b"}},
      {"\xB0,,", nullopt, nullopt, {"\xB0,"}},
      {"A,a,", TextView("a,"), nullopt, {"A,"}},  // letter case matters
  };
  for (const auto& c : cases) EXPECT_EQ(members(split_text(c.text, c.delimiter, c.limit)), c.want) << c.text;
}

TEST(ByteStrings, RightZeroAndToText) {
  EXPECT_EQ(right_bytes("abc", 8), "abc");
  EXPECT_EQ(right_bytes("abc", 0), "");
  EXPECT_EQ(right_bytes("abc", -3), "");
  EXPECT_EQ(right_bytes("abcdef", 2), "ef");
  EXPECT_EQ(zero_bytes(3), std::string(3, '\0'));
  EXPECT_EQ(zero_bytes(-1), "");
  EXPECT_EQ(bytes_to_text(std::string("AB\0C", 4)), "AB");
  EXPECT_EQ(bytes_to_text(std::string("\0A", 2)), "");
  EXPECT_EQ(bytes_to_text(""), "");
}

TEST(ByteStrings, ReplaceBytes) {
  const std::string z4(4, '\0');
  auto zeros = [](int n) { return std::string(static_cast<size_t>(n), '\0'); };
  EXPECT_EQ(replace_bytes(zeros(8), z4, TextView(",")), ",,");
  EXPECT_EQ(replace_bytes(zeros(5), z4, TextView(",")), std::string(",\0", 2));
  EXPECT_EQ(replace_bytes(zeros(3), z4, TextView(",")), zeros(3));
  EXPECT_EQ(replace_bytes(zeros(8), z4, TextView(","), nullopt, 1), "," + z4);
  EXPECT_EQ(replace_bytes(zeros(8), z4, TextView(","), 9), zeros(8));   // start beyond the end
  EXPECT_EQ(replace_bytes(zeros(8), z4, TextView(","), 2), std::string("\0,", 2) + zeros(3));
  EXPECT_EQ(replace_bytes("a--b--", "--", nullopt), "ab");               // absent: removed
  EXPECT_EQ(replace_bytes("a--b", "--", TextView("+"), nullopt, 0), "a--b");
  EXPECT_EQ(replace_bytes("a-b--", "--", TextView("+")), "a-b+");         // a near miss first
  EXPECT_EQ(replace_bytes("\xB0--", "--", TextView("+")), "\xB0+");       // plain bytes, no stepping
  EXPECT_EQ(replace_bytes("A" + z4 + "B" + z4, z4, TextView(",")), "A,B,");
}

TEST(MarkerHelpers, TextBetween) {
  const struct {
    const char* text;
    const char* from;
    const char* to;
    const char* want;
  } cases[] = {
      {"S100,S200,=993001\r\nS200,=993002\r\n", "=", "\r\n", "993001"},
      {"x=abc\r\ny=def\r\n", "=", "\r\n", "abc"},
      {"abc", "=", "\r\n", ""},
      {"x=abc", "=", "\r\n", ""},
      {"x=\r\n", "=", "\r\n", ""},
      {"abc=", "=", "\r\n", ""},
      {"A\r\n=B", "=", "\r\n", ""},
      {"ab\r\ncd", "", "\r\n", "ab"},  // empty start marker: found at 1
      {"x=abc\r\n", "=", "", ""},      // empty end marker
      {"xKEYabcEND", "key", "end", "abc"},  // both markers ignore case
      {"=993\xB0\r\nS2,=993002\r\n", "=", "\r\n", "993\xB0\r\nS2,=993002"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_between(c.text, c.from, c.to), c.want) << c.text;
}

TEST(MarkerHelpers, CountOccurrences) {
  const struct {
    const char* text;
    const char* needle;
    bool fold;
    int32_t want;
  } cases[] = {
      {"993001,993002,S200;993001,S100;", "993001,", true, 2},
      {"993001,S100;", "s100,", true, 0},   // the text has "S100;", not "S100,"
      {"993001,S100,", "s100,", true, 1},
      {"993001,S100,", "s100,", false, 0},
      {"aaaa", "aa", false, 3},
      {"", "a", false, 0},
      {"a", "", false, 0},
      {"ab", "abc", false, 0},
      {"1993001,", "993001,", false, 1},            // plain substring
      {"\xB0" "993001,", "993001,", false, 0},      // behind an odd run: not at a character start
      {"\xB0\xB0\xB0", "\xB0\xB0", false, 2},       // the restart lands on a second byte
  };
  for (const auto& c : cases) EXPECT_EQ(count_occurrences(c.text, c.needle, c.fold), c.want) << c.text;
}

TEST(Paths, DirectoryOf) {
  EXPECT_EQ(directory_of("C:\\Host\\host.exe", '\\'), "C:\\Host");
  EXPECT_EQ(directory_of("C:\\host.exe", '\\'), "C:");
  EXPECT_EQ(directory_of("host.exe", '\\'), "");
  // 0x5C as the second byte of a two-byte character is not a separator.
  EXPECT_EQ(directory_of("C:\\\x95\\x.exe", '\\'), "C:");
  EXPECT_EQ(directory_of("C:\\\x95\\\\x.exe", '\\'), "C:\\\x95\\");
}

TEST(Arrays, ResizeAndRemoveFirst) {
  TextArray a;
  a.resize_preserving(1);
  a.at(1) = "x";
  a.resize_preserving(3);
  EXPECT_EQ(members(a), (Pieces{"x", "", ""}));
  a.resize_preserving(0);
  EXPECT_EQ(a.member_count(), 0);
  EXPECT_EQ(a.remove_first(), 0);
  for (const char* m : {"x", "y", "z"}) a.append(m);
  EXPECT_EQ(a.remove_first(), 1);
  EXPECT_EQ(members(a), (Pieces{"y", "z"}));
  IntArray n;
  n.resize_preserving(2);
  EXPECT_EQ(n.at(2), 0);
}

}  // namespace
}  // namespace varnel
