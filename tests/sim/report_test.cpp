// The reports: shared ranks, --top and --sort, RFC 4180 CSV, the diff of two slots.
#include "common/text.h"
#include "report/csv.h"
#include "report/table.h"
#include "report/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel_sim {
namespace {

// Rank is 0 until rank_and_order sets it. The rows are in neither tally nor code order, so a sort
// that did nothing would show.
TallyTable sample() {
  return {{1, 2},
          {{"993004", {1, 0}, 0}, {"993001", {3, 1}, 0}, {"993003", {3, 3}, 0}, {"993002", {5, 0}, 0},
           {"993005", {0, 2}, 0}}};
}

std::string ranks(const TallyTable& t) {
  std::string out;
  for (const BlockRow& r : t.rows) out += std::to_string(r.rank) + ":" + r.block + " ";
  return out;
}

TEST(Report, EqualTalliesShareARankAndTheNextRankSkips) {
  TallyTable t = sample();
  // Only the first slot's tally ranks: 993001 and 993003 share rank 2 with 3 each there, though
  // slot 2 has 1 and 3. The limit of 0 keeps every row.
  rank_and_order(t, SortBy::kTally, 0);
  EXPECT_EQ(ranks(t), "1:993002 2:993001 2:993003 4:993004 5:993005 ");

  TallyTable top = sample();
  rank_and_order(top, SortBy::kTally, 2);  // ranked 2 or better: both blocks that share rank 2
  EXPECT_EQ(ranks(top), "1:993002 2:993001 2:993003 ");

  TallyTable by_code = sample();
  // Ordering by code leaves the ranks as the tally gives them, and the limit of 4 drops 993005,
  // ranked 5.
  rank_and_order(by_code, SortBy::kCode, 4);
  EXPECT_EQ(ranks(by_code), "2:993001 1:993002 2:993003 4:993004 ");
}

TEST(Report, TextTableHasOneColumnPerSlot) {
  TallyTable t = sample();
  rank_and_order(t, SortBy::kTally, 0);
  EXPECT_EQ(format_tally_text(t),
            "Rank  Block   Slot 1  Slot 2\n"
            "   1  993002       5       0\n"
            "   2  993001       3       1\n"
            "   2  993003       3       3\n"
            "   4  993004       1       0\n"
            "   5  993005       0       2\n");
  TallyTable one{{7}, {{"993001", {2.5f}, 1}}};
  EXPECT_EQ(format_tally_text(one), "Rank  Block   Tally\n   1  993001    2.5\n");
}

TEST(Report, CsvQuotesFieldsThatNeedItAndEndsRecordsWithCrlf) {
  // When both rules apply the apostrophe goes inside the quotes, as for "=1,2". A number may have
  // 15 digits: 123456789012345 stays as it is, one digit more makes it text.
  const std::vector<std::pair<std::string, std::string>> fields{
      {"993001", "993001"}, {"a,b", "\"a,b\""}, {"say \"x\"", "\"say \"\"x\"\"\""},
      {"993001\r993002", "\"993001\r993002\""}, {"a\nb", "\"a\nb\""}, {"", ""},
      // Cells a spreadsheet would run as a formula stay text; numbers stay numbers.
      {"=SUM(1)", "\"'=SUM(1)\""}, {"+SUM(1)", "\"'+SUM(1)\""}, {"-2+3", "\"'-2+3\""}, {"@A1", "\"'@A1\""},
      {"\tX", "\"'\tX\""}, {"\rX", "\"'\rX\""}, {"=1,2", "\"'=1,2\""}, {"-", "\"'-\""}, {"-nan", "\"'-nan\""},
      {"-1", "-1"}, {"+2", "+2"}, {"-0.5", "-0.5"}, {"1.5e-05", "1.5e-05"}, {"-2e+10", "-2e+10"}, {"a=b", "a=b"},
      // Codes a spreadsheet would read as another number: leading zeros, more than 15 digits.
      {"000302", "\"'000302\""}, {"0", "0"}, {"0.25", "0.25"}, {"-01", "\"'-01\""}, {"SZ000302", "SZ000302"},
      {"123456789012345", "123456789012345"}, {"1234567890123456", "\"'1234567890123456\""}};
  for (const auto& [in, out] : fields) EXPECT_EQ(csv_field(in), out) << in;

  TallyTable t{{1}, {{"99300,1", {2}, 1}, {"993002", {0}, 2}}};
  EXPECT_EQ(format_tally_csv(t), "rank,block,tally\r\n1,\"99300,1\",2\r\n2,993002,0\r\n");
  t.slots = {1, 3};
  // Each row needs one tally per slot. The headings carry the slot numbers 1 and 3, not the
  // positions.
  for (BlockRow& r : t.rows) r.tallies.push_back(1);
  EXPECT_EQ(format_tally_csv(t).substr(0, 24), "rank,block,slot_1,slot_3");
}

TEST(Report, DiffShowsTheLargestChangesFirstAndLeavesOutEqualBlocks) {
  const TallyTable t = sample();
  // 0 and 1 are positions in the tallies, not slot numbers; the last 0 sets no limit. The change
  // is the second minus the first, 0 - 5 = -5 for 993002, and rows are ordered by its size without
  // the sign.
  const std::vector<DiffRow> rows = diff_rows(t, 0, 1, 0);
  ASSERT_EQ(rows.size(), 4u);  // 993003 tallies 3 in both
  EXPECT_EQ(format_diff_text(rows, 1, 2),
            "Block   Slot 1  Slot 2  Change\n"
            "993002       5       0      -5\n"
            "993001       3       1      -2\n"
            "993005       0       2      +2\n"
            "993004       1       0      -1\n");
  // The limit counts rows here: 993001 and 993005 both change by 2, yet only one of them stays
  // beside 993002, whereas rank_and_order keeps a tie whole.
  EXPECT_EQ(diff_rows(t, 0, 1, 2).size(), 2u);
  EXPECT_EQ(format_diff_text({}, 1, 2), "Slots 1 and 2 tally every block alike.\n");
}

TEST(Report, StockViewExplainsTailMatches) {
  const std::vector<StockMatch> matches{{"100", "993001", {"100", "S100"}}, {"100", "993004", {"XS100"}}};
  // S9 matches nothing, so only the list of stocks asked for can bring it into the text; the CSV
  // is built from the matches alone and has no row for it.
  EXPECT_EQ(format_stock_text({"100", "S9"}, matches),
            "100: listed in 2 blocks:\n"
            "  993001  100, S100 (tail match)\n"
            "  993004  XS100 (tail match)\n"
            "  A tail match is a member whose code ends with 100: the plug-in looks for the code followed by "
            "\",\" anywhere in a block's member text.\n"
            "S9: listed in 0 blocks\n");
  EXPECT_EQ(format_stock_csv(matches),
            "stock,block,member,match\r\n100,993001,100,exact\r\n100,993001,S100,tail\r\n100,993004,XS100,tail\r\n");
}

// A long code is shown by its first characters (never half of a two-byte one) and its length.
TEST(Report, MessagesShowALongCodeByItsStartAndLength) {
  // In the third row byte 40 is the first half of a two-byte character, so the cut falls back to
  // 39. In the last, 38 A, the carriage return and one B make the 40 shown: \x0D counts as one.
  const std::vector<std::pair<std::string, std::string>> codes{
      {std::string(40, 'A'), "\"" + std::string(40, 'A') + "\""},
      {std::string(41, 'A'), "\"" + std::string(40, 'A') + "...\" (a code of 41 characters)"},
      {std::string(39, 'A') + "\xB0\xA1" + "B", "\"" + std::string(39, 'A') + "...\" (a code of 42 bytes)"},
      {std::string(38, 'A') + "\r" + std::string(9, 'B'), "\"" + std::string(38, 'A') + "\\x0DB...\" (a code of 48 characters)"},
  };
  for (const auto& [code, shown] : codes) EXPECT_EQ(quote_code(code), shown) << code.size();
}

}  // namespace
}  // namespace varnel_sim
