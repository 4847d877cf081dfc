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

Strings kind_names(const std::vector<Finding>& findings) {
  Strings kinds;
  for (const Finding& f : findings) kinds.push_back(kind_name(f.kind));
  return kinds;
}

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
      // A block code among the members: said once, and only where the plug-in finds it.
      {"a block code listed", listing("993001", {"S100", "993002", "993002"}).bytes, {"lists-block-code", "duplicate"}},
      {"a block code cut off", kHeader + "S100" + kZeros + "993002" + std::string(2, '\0'), {"cut"}},
  };
  for (const CheckCase& c : cases) EXPECT_EQ(kind_names(check_block_file(block("993001", c.bytes))), c.kinds) << c.name;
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
  EXPECT_EQ(f[0].kind, FindingKind::kEndsGathering);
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

// A block code that another code of the list holds ends the gathering only when the longer
// code is called first; in either order the findings say what the order does.
TEST(Market, ACodeInsideAnotherCodeIsExplainedInEitherOrder) {
  struct Case {
    const char* name;
    Strings codes;
    Strings said;  // kind, block, other
  };
  const std::vector<Case> cases{
      {"the shorter first: both read", {"993001", "9930010"}, {"code-in-code 993001 9930010"}},
      {"the longer first: the gathering ends", {"9930010", "993001"}, {"ends-gathering 993001 "}},
      {"inside, not at the start", {"993001", "9939930012"}, {"code-in-code 993001 9939930012"}},
      {"behind a lead byte: no character start", {"993001", "993\xB0" "993001"}, {}},
      {"codes inside codes", {"993001", "9930010", "99300100"},
       {"code-in-code 993001 9930010", "code-in-code 993001 99300100", "code-in-code 9930010 99300100"}},
      {"an early end, and codes after it", {"993001", "99300", "9930010"},
       {"ends-gathering 99300 ", "code-in-code 99300 9930010", "code-in-code 993001 9930010"}},
      {"listed twice", {"993001", "993001"}, {"ends-gathering 993001 "}},
  };
  for (const Case& c : cases) {
    std::vector<BlockFile> blocks;
    for (const std::string& code : c.codes) blocks.push_back(listing(code, {"S1"}));
    Strings said;
    for (const Finding& f : gathering_findings(simulate_gathering(blocks), blocks)) {
      said.push_back(std::string(kind_name(f.kind)) + " " + f.block + " " + f.other);
    }
    EXPECT_EQ(said, c.said) << c.name;
  }
  const std::vector<BlockFile> read{listing("993001", {"S1"}), listing("9930010", {"S2"})};
  const std::vector<Finding> f = gathering_findings(simulate_gathering(read), read);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].detail, "the block code is contained in the block code \"9930010\": a host that calls \"9930010\" first "
                         "ends its gathering at \"993001\", and the blocks after it are never read; this list calls "
                         "\"993001\" first, so both are read");
  // Where the gathering ended before the longer code, neither is said to be read.
  const std::vector<BlockFile> early{listing("993001", {"S1"}), listing("99300", {"S2"}), listing("9930010", {"S3"})};
  for (const Finding& e : gathering_findings(simulate_gathering(early), early)) {
    EXPECT_EQ(e.detail.find("both are read"), std::string::npos) << e.detail;
  }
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
  const std::vector<BlockFile> blocks{listing("993001", {"SH600001", "S100"}), listing("993002", {"SH600002"})};
  const Market market(blocks, simulate_gathering(blocks));
  const UnlistedStocks u = market.unlisted({"SH600001", "sh600002", "SZ000001", "100", "S1"});
  EXPECT_EQ(u.codes, (Strings{"sh600002", "SZ000001", "S1"}));  // "100" is found as the tail of S100
  EXPECT_EQ(u.case_only, 1);

  // Character starts: "S1" behind one lead byte is never seen, "S2" behind a lead and its
  // second byte is; a code of two-byte characters ends on a comma that is a second byte.
  const std::vector<BlockFile> high{listing("993001", {"\xB0S1", "\xB0XS2", "\xB0\xB0S3", "\xC1"})};
  EXPECT_EQ(Market(high, simulate_gathering(high)).unlisted({"S1", "S2", "S3", "s3", "\xC1", "\xB0X"}).codes,
            (Strings{"S1", "s3", "\xB0X"}));
}

// Gathering against the rule itself: a search of the pending catalogue per block, over
// random codes and members of the bytes that matter: separators, lead bytes, letters in
// both cases and "993".
TEST(Market, GatheringAgreesWithASearchPerBlock) {
  std::mt19937 random(13);
  const std::string alphabet = "S1s9,=\xB0";
  auto pick = [&](size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += random() % 4 == 0 ? std::string("993") : std::string(1, alphabet[random() % alphabet.size()]);
    return out;
  };
  for (int round = 0; round < 300; ++round) {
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

// The market's index answers which stocks are listed, and where, from its distinct
// members; a search for code + "," per code is the rule, in the whole catalogue for
// listed() and in each block's member text for first_found() and members_found_as().
// Random blocks of the bytes that matter, with files cut short and left out, codes that
// hold "," and members that hold line ends, so runs of the catalogue cross from one line
// into the next.
TEST(Market, IndexFindsTheStocksASearchPerCodeFinds) {
  std::mt19937 random(29);
  const std::string alphabet = "S1s,=\xB0\r\n";
  auto pick = [&](size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += alphabet[random() % alphabet.size()];
    return out;
  };
  const auto found = [](std::string_view text, const std::string& code, bool fold) {
    return !code.empty() && varnel::find_text(text, code + ",", {}, fold) > 0;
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
    const Market market(blocks, g);
    UnlistedStocks want;
    for (const std::string& stock : stocks) {
      if (found(g.catalogue, stock, false)) continue;
      want.codes.push_back(stock);
      want.case_only += found(g.catalogue, stock, true) ? 1 : 0;
    }
    const UnlistedStocks got = market.unlisted(stocks);
    EXPECT_EQ(got.codes, want.codes) << testing::PrintToString(g.catalogue);
    EXPECT_EQ(got.case_only, want.case_only) << testing::PrintToString(g.catalogue);

    std::vector<size_t> every(blocks.size());
    for (size_t b = 0; b < blocks.size(); ++b) every[b] = b;
    const std::vector<uint32_t> first = market.first_found(stocks, every);
    for (size_t b = 0; b < blocks.size(); ++b) {
      const std::string_view text = b < g.gathered ? g.text_of(b) : std::string_view();
      uint32_t want_first = varnel::kNone;
      for (size_t k = stocks.size(); k-- > 0;) {
        if (found(text, stocks[k], false)) want_first = static_cast<uint32_t>(k);
        bool as_member = false;
        for (const std::string& member : market.members_found_as(b, stocks[k])) as_member = as_member || found(member + ",", stocks[k], false);
        EXPECT_EQ(as_member, found(text, stocks[k], false)) << stocks[k] << " in " << testing::PrintToString(std::string(text));
      }
      EXPECT_EQ(first[b], want_first) << testing::PrintToString(std::string(text));
    }
  }
}

TEST(Market, CaseVariantsAreMembersThatDifferFromAStockOrAMemberOnlyInCase) {
  const std::vector<BlockFile> blocks{listing("993001", {"SH600001", "sz000002"}), listing("993002", {"sh600001", "SZ000002"}),
                                      listing("993003", {"Sh600001", "SH600003"})};
  std::vector<std::string> said;
  // 993003 is not gathered here; its "Sh600001" is left out.
  const Market two(blocks, simulate_gathering({blocks[0], blocks[1]}));
  for (const CaseVariant& v : two.case_variants({"SH600001", "SZ000002", "SH600003"})) {
    said.push_back(v.code + " " + v.member + " " + v.block);
  }
  EXPECT_EQ(said, (Strings{"SZ000002 sz000002 993001", "SH600001 sh600001 993002"}));
  said.clear();
  const Market all(blocks, simulate_gathering(blocks));
  for (const CaseVariant& v : all.member_case_variants()) said.push_back(v.code + " " + v.member + " " + v.block);
  EXPECT_EQ(said, (Strings{"SH600001 (in \"993001\") sh600001 993002", "sz000002 (in \"993001\") SZ000002 993002",
                           "SH600001 (in \"993001\") Sh600001 993003"}));
  const std::vector<BlockFile> plain{listing("993001", {"SH1", "SH2"}), listing("993002", {"SH1"})};
  EXPECT_TRUE(Market(plain, simulate_gathering(plain)).member_case_variants().empty());
}

TEST(Market, MembersFoundAsAStockAreTheCodeAndTheTailsItEndsAtACharacterStart) {
  const std::vector<BlockFile> blocks{listing("993001", {"S100", "100", "1000", "XS100", "S100", "\xB0" "100", "\xB0\xB0" "100"})};
  const Market market(blocks, simulate_gathering(blocks));
  EXPECT_EQ(market.members_found_as(0, "100"), (Strings{"S100", "100", "XS100", "\xB0\xB0" "100"}));
  EXPECT_EQ(market.members_found_as(0, "S100"), (Strings{"S100", "XS100"}));
  EXPECT_TRUE(market.members_found_as(0, "S1,").empty());
}

// A block code is never filed in collect mode: as a member it is in no block's size and
// not among the market's stocks; in a selection it is never drawn.
TEST(Market, ABlockCodeCountsNeitherAsAMemberNorAsAStock) {
  const std::vector<BlockFile> blocks{listing("993001", {"SH600105", "SH600106"}), listing("993002", {"993001", "SH600105"})};
  const Market market(blocks, simulate_gathering(blocks));
  EXPECT_EQ(market.sizes(), (std::vector<int64_t>{2, 1}));
  EXPECT_EQ(market.stocks(), 2);
  EXPECT_EQ(market.selected({"SH600105", "993001"}), 1);
  EXPECT_EQ(kind_names(market.file_findings(1)), (Strings{"lists-block-code"}));
  EXPECT_TRUE(market.reads_as_listed(1));  // the plug-in reads the file as listed
}

}  // namespace
}  // namespace varnel_sim
