// The simulator's reading of block files: the member text, the findings of --check, where
// gathering ends, and which stocks no block lists.
#include "diagnosis/market.h"
#include "text/text_toolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace varnel_sim {
namespace {

using Strings = std::vector<std::string>;
const std::string kZeros(4, '\0');
const std::string kHeader("\x04\0\0\0", 4);

BlockFile block(const std::string& code, const std::string& bytes) {
  BlockFile b;
  b.code = code;
  b.state = BlockFile::State::kRead;
  b.bytes = bytes;
  return b;
}

// A block file as the host writes one: the header, then each member and four zero bytes.
BlockFile listing(const std::string& code, const Strings& members) {
  std::string bytes = kHeader;
  for (const std::string& m : members) bytes += m + kZeros;
  return block(code, bytes);
}

TEST(Market, MemberTextIsWhatThePluginReads) {
  EXPECT_EQ(member_text(listing("993001", {"S100", "S200"}).bytes), "S100,S200,");
  EXPECT_EQ(member_text(kHeader), "");
  EXPECT_EQ(member_text("abc"), "");
  EXPECT_EQ(member_text(kHeader + "A" + std::string(8, '\0') + "B" + kZeros), "A,,B,");
  EXPECT_EQ(member_text(kHeader + "A" + std::string(2, '\0') + "B" + kZeros), "A");
  EXPECT_EQ(member_text(kHeader + "A" + std::string(5, '\0') + "B" + kZeros), "A,");
}

struct CheckCase {
  const char* name;
  std::string bytes;
  Strings kinds;
};

TEST(Market, CheckFindsEachSurprise) {
  const std::vector<CheckCase> cases{
      {"well formed", listing("993001", {"S100", "S200"}).bytes, {}},
      {"header only", kHeader, {"header-only"}},
      {"shorter than a header", "ab", {"header-only"}},
      {"two zero bytes cut the text", kHeader + "S100" + std::string(2, '\0') + "S200" + kZeros, {"cut"}},
      {"six zero bytes cut after a comma", kHeader + "S100" + std::string(6, '\0') + "S200" + kZeros, {"cut"}},
      {"leading odd zeros", kHeader + std::string(3, '\0') + "S100" + kZeros, {"cut"}},
      {"last member unterminated", kHeader + "S100" + kZeros + "S200", {"unterminated"}},
      {"listed twice", listing("993001", {"S100", "S200", "S100", "S100"}).bytes, {"duplicate"}},
      {"comma inside", listing("993001", {"S1,S2"}).bytes, {"comma"}},
      {"equals inside", listing("993001", {"S1=X"}).bytes, {"equals"}},
      {"high bytes", listing("993001", {"\xD6\xD0" "01"}).bytes, {"high-bytes"}},
      {"lines of text", "SH600000\r\nSH600001\r\nSH600002\r\n", {"text"}},
      {"lines of text and an end mark", "SH600000\nSH600001\n\x1A", {"text"}},
      {"an end mark after the members", listing("993001", {"S100", "S200"}).bytes + "\x1A", {"eof-mark"}},
      {"no four zero bytes after the header", kHeader + "S100" + std::string(3, '\0') + "S200", {"no-members"}},
  };
  for (const CheckCase& c : cases) {
    Strings kinds;
    for (const Finding& f : check_block_file(block("993001", c.bytes))) kinds.push_back(f.kind);
    EXPECT_EQ(kinds, c.kinds) << c.name;
  }
  BlockFile missing;
  missing.code = "993009";
  EXPECT_TRUE(check_block_file(missing).empty());  // the session's warnings name it instead
}

// Bytes that hold no member are one finding of one line: their size and first bytes.
TEST(Market, CheckDescribesAFileWithoutMembersByItsSizeAndFirstBytes) {
  std::string noise = kHeader;
  for (int i = 0; i < 800; ++i) noise += static_cast<char>(1 + i * 37 % 250);
  const std::vector<Finding> f = check_block_file(block("993001", noise));
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].detail, "804 bytes with no four zero bytes after the header, so the plug-in finds no member in it; "
                         "it begins 04 00 00 00 01 26 4B 70 95 BA DF 0A 2F 54 79 9E ...");
}

TEST(Market, CheckSaysWhichMembersACutLoses) {
  const std::vector<Finding> f =
      check_block_file(block("993001", kHeader + "S100" + std::string(2, '\0') + "S200" + kZeros + "S300" + kZeros));
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].detail,
            "member \"S100\" is followed by 2 zero bytes, not a multiple of four: the member text ends there, "
            "and the plug-in never finds it and the 2 members after it");
}

TEST(Market, GatheringEndsAtTheFirstCodeAlreadyInTheCatalogue) {
  // 993002 is a member of 993001's file; 99300 is the start of a code read before it.
  const std::vector<BlockFile> blocks{listing("993001", {"S1", "993002"}), listing("993002", {"S2"}),
                                      listing("993003", {"S3"})};
  const Gathering g = simulate_gathering(blocks);
  EXPECT_EQ(g.gathered, 1u);
  EXPECT_EQ(g.catalogue, "S1,993002,=993001\r\n");
  EXPECT_EQ(g.ended_by, "993002");
  EXPECT_EQ(g.found_in, "the member text of \"993001\"");
  const std::vector<Finding> f = gathering_findings(g, blocks);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].kind, "ends-gathering");
  EXPECT_NE(f[0].detail.find("2 blocks are never read"), std::string::npos) << f[0].detail;

  const Gathering prefix = simulate_gathering({listing("9930010", {"S1"}), listing("993001", {"S2"})});
  EXPECT_EQ(prefix.ended_by, "993001");
  EXPECT_EQ(prefix.found_in, "the code \"9930010\"");

  BlockFile missing;
  missing.code = "993002";
  const Gathering whole = simulate_gathering({listing("993001", {"S1"}), missing});
  EXPECT_EQ(whole.gathered, 2u);
  EXPECT_EQ(whole.catalogue, "S1,=993001\r\n=993002\r\n");
  EXPECT_TRUE(gathering_findings(whole, {}).empty());
}

TEST(Market, GatheringSeesACodeOnlyAtACharacterStart) {
  // Behind one lead byte "993002" starts on a second byte; behind two it starts a character.
  const Gathering hidden = simulate_gathering({listing("993001", {"\xB0" "993002"}), listing("993002", {"S2"})});
  EXPECT_EQ(hidden.gathered, 2u);
  EXPECT_EQ(hidden.ended_by, "");
  const Gathering seen = simulate_gathering({listing("993001", {"\xB0\xB0" "993002"}), listing("993002", {"S2"})});
  EXPECT_EQ(seen.gathered, 1u);
  EXPECT_EQ(seen.ended_by, "993002");
  // A code listed twice ends the gathering at its second place.
  const Gathering twice = simulate_gathering({listing("993001", {"S1"}), listing("993002", {"S2"}), listing("993001", {})});
  EXPECT_EQ(twice.gathered, 2u);
  EXPECT_EQ(twice.found_in, "the code \"993001\"");
}

TEST(Market, UnlistedStocksCountThoseThatDifferOnlyInCase) {
  const std::string catalogue = "SH600001,S100,=993001\r\nSH600002,=993002\r\n";
  const UnlistedStocks u = find_unlisted_stocks(catalogue, {"SH600001", "sh600002", "SZ000001", "100", "S1"});
  EXPECT_EQ(u.codes, (Strings{"sh600002", "SZ000001", "S1"}));  // "100" is found as the tail of S100
  EXPECT_EQ(u.case_only, 1);

  // Character starts: "S1" behind one lead byte is never seen, "S2" behind a lead and its
  // second byte is; a code of two-byte characters ends on a comma that is a second byte.
  const std::string high = "\xB0S1,\xB0XS2,\xB0\xB0S3,\xC1,=993001\r\n";
  EXPECT_EQ(find_unlisted_stocks(high, {"S1", "S2", "S3", "s3", "\xC1", "\xB0X"}).codes, (Strings{"S1", "s3", "\xB0X"}));
}

// The one-pass checks against the rule itself, a whole search per code, over random texts
// of the bytes that matter: separators, lead bytes, letters in both cases and "993".
TEST(Market, OnePassChecksAgreeWithASearchPerCode) {
  std::mt19937 random(13);
  const std::string alphabet = "S1s9,=\xB0";
  auto pick = [&](size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += random() % 4 == 0 ? std::string("993") : std::string(1, alphabet[random() % alphabet.size()]);
    return out;
  };
  for (int round = 0; round < 300; ++round) {
    const std::string catalogue = pick(40);
    Strings stocks;
    for (int i = 0; i < 8; ++i) {
      std::string code = pick(1 + random() % 3);
      code.erase(std::remove(code.begin(), code.end(), ','), code.end());
      if (!code.empty() && std::find(stocks.begin(), stocks.end(), code) == stocks.end()) stocks.push_back(code);
    }
    Strings want;
    int want_case_only = 0;
    for (const std::string& stock : stocks) {
      if (varnel::find_text(catalogue, stock + ",", {}, false) > 0) continue;
      want.push_back(stock);
      want_case_only += varnel::find_text(catalogue, stock + ",", {}, true) > 0 ? 1 : 0;
    }
    const UnlistedStocks got = find_unlisted_stocks(catalogue, stocks);
    EXPECT_EQ(got.codes, want) << testing::PrintToString(catalogue);
    EXPECT_EQ(got.case_only, want_case_only) << testing::PrintToString(catalogue);

    std::vector<BlockFile> blocks;
    size_t want_gathered = 0;
    std::string pending;
    bool ended = false;
    for (int b = 0; b < 5; ++b) {
      blocks.push_back(listing("993" + pick(random() % 2), {pick(random() % 6)}));
      if (!ended && varnel::find_text(pending, blocks.back().code, {}, false) > 0) ended = true;
      if (!ended) {
        pending += member_text(blocks.back().bytes) + "=" + blocks.back().code + "\r\n";
        ++want_gathered;
      }
    }
    const Gathering g = simulate_gathering(blocks);
    EXPECT_EQ(g.gathered, want_gathered);
    EXPECT_EQ(g.catalogue, pending);
  }
}

// The market's index answers which stocks are listed from its distinct members; the
// catalogue search is the rule. Random blocks of the bytes that matter, with files cut
// short and left out, codes that hold "," and members that hold line ends, so runs of the
// catalogue cross from one line into the next.
TEST(Market, IndexFindsTheStocksTheCatalogueSearchFinds) {
  std::mt19937 random(29);
  const std::string alphabet = "S1s,=\xB0\r\n";
  auto pick = [&](size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += alphabet[random() % alphabet.size()];
    return out;
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<BlockFile> blocks;
    for (int b = 0; b < 4; ++b) {
      std::string bytes = kHeader;
      for (int m = 0; m < 3; ++m) bytes += pick(1 + random() % 3) + std::string(random() % 6, '\0');
      blocks.push_back(block("993" + std::to_string(b) + pick(random() % 2), bytes));
      if (random() % 8 == 0) blocks.back().state = BlockFile::State::kMissing;
    }
    Strings stocks;
    for (int i = 0; i < 10; ++i) {
      std::string code = pick(1 + random() % 4);
      code.erase(std::remove(code.begin(), code.end(), ','), code.end());
      if (!code.empty() && std::find(stocks.begin(), stocks.end(), code) == stocks.end()) stocks.push_back(code);
    }
    const Gathering g = simulate_gathering(blocks);
    const UnlistedStocks want = find_unlisted_stocks(g.catalogue, stocks);
    const UnlistedStocks got = Market(blocks, g).unlisted(stocks);
    EXPECT_EQ(got.codes, want.codes) << testing::PrintToString(g.catalogue);
    EXPECT_EQ(got.case_only, want.case_only) << testing::PrintToString(g.catalogue);
  }
}

TEST(Market, CaseVariantsAreMembersThatDifferFromAStockOrAMemberOnlyInCase) {
  const std::vector<BlockFile> blocks{listing("993001", {"SH600001", "sz000002"}), listing("993002", {"sh600001", "SZ000002"}),
                                      listing("993003", {"Sh600001", "SH600003"})};
  std::vector<std::string> said;
  for (const CaseVariant& v : find_case_variants(blocks, 2, {"SH600001", "SZ000002", "SH600003"})) {
    said.push_back(v.code + " " + v.member + " " + v.block);
  }
  // 993003 is not gathered here; its "Sh600001" is left out.
  EXPECT_EQ(said, (Strings{"SZ000002 sz000002 993001", "SH600001 sh600001 993002"}));
  said.clear();
  for (const CaseVariant& v : find_member_case_variants(blocks)) said.push_back(v.code + " " + v.member + " " + v.block);
  EXPECT_EQ(said, (Strings{"SH600001 (in \"993001\") sh600001 993002", "sz000002 (in \"993001\") SZ000002 993002",
                           "SH600001 (in \"993001\") Sh600001 993003"}));
  EXPECT_TRUE(find_member_case_variants({listing("993001", {"SH1", "SH2"}), listing("993002", {"SH1"})}).empty());
}

TEST(Market, MatchingMembersAreTheExactCodeAndTheTailsItEnds) {
  const BlockFile b = listing("993001", {"S100", "100", "1000", "XS100", "S100"});
  EXPECT_EQ(matching_members(b, "100"), (Strings{"S100", "100", "XS100"}));
  EXPECT_EQ(matching_members(b, "S100"), (Strings{"S100", "XS100"}));
}

}  // namespace
}  // namespace varnel_sim
