// The simulator's reading of block files: the member text, the findings of --check, where
// gathering ends, and which stocks no block lists.
#include "market.h"

#include <gtest/gtest.h>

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

TEST(Market, MatchesOnlyAtCharacterStarts) {
  EXPECT_TRUE(contains_at_character_start("S100,", "100,"));
  EXPECT_FALSE(contains_at_character_start("\xB0" "993001,", "993001,"));  // hidden behind a lead byte
  EXPECT_TRUE(contains_at_character_start("\xB0\xB0" "993001,", "993001,"));
}

TEST(Market, UnlistedStocksCountThoseThatDifferOnlyInCase) {
  const std::string catalogue = "SH600001,S100,=993001\r\nSH600002,=993002\r\n";
  const UnlistedStocks u = find_unlisted_stocks(catalogue, {"SH600001", "sh600002", "SZ000001", "100", "S1"});
  EXPECT_EQ(u.codes, (Strings{"sh600002", "SZ000001", "S1"}));  // "100" is found as the tail of S100
  EXPECT_EQ(u.case_only, 1);
}

TEST(Market, MatchingMembersAreTheExactCodeAndTheTailsItEnds) {
  const BlockFile b = listing("993001", {"S100", "100", "1000", "XS100", "S100"});
  EXPECT_EQ(matching_members(b, "100"), (Strings{"S100", "100", "XS100"}));
  EXPECT_EQ(matching_members(b, "S100"), (Strings{"S100", "XS100"}));
}

}  // namespace
}  // namespace varnel_sim
