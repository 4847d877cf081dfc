// Each block's statistics: sizes as the plug-in gathers the files, the market's counts,
// and the hypergeometric tail against exact values from whole-number arithmetic.
#include "report/stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "report/csv.h"
#include "report/table.h"
#include "report/text.h"

namespace varnel_sim {
namespace {

using Strings = std::vector<std::string>;

// Binomial coefficients up to C(64, k), exact: C(64, 32) < 2^64, and each product
// C(n, i) * C(N - n, K - i) of a tail is a term of C(N, K), so it fits as well.
class Pascal {
 public:
  Pascal() {
    for (int n = 0; n <= 64; ++n) {
      c_[n][0] = c_[n][n] = 1;
      for (int k = 1; k < n; ++k) c_[n][k] = c_[n - 1][k - 1] + c_[n - 1][k];
    }
  }
  uint64_t operator()(int n, int k) const { return k < 0 || k > n ? 0 : c_[n][k]; }

  // P(X >= k) for X hypergeometric (population N, n marked, K drawn), as a ratio of whole
  // numbers turned into a double once.
  double tail(int big_n, int n, int big_k, int k) const {
    uint64_t hits = 0;
    for (int i = std::max(k, 0); i <= std::min(n, big_k); ++i) hits += (*this)(n, i) * (*this)(big_n - n, big_k - i);
    return static_cast<double>(hits) / static_cast<double>((*this)(big_n, big_k));
  }

 private:
  uint64_t c_[65][65] = {};
};

const Pascal& pascal() {
  static const Pascal p;
  return p;
}

TEST(Stats, UpperTailMatchesExactArithmeticOnSmallMarkets) {
  for (int big_n : {1, 2, 7, 20, 64}) {
    const int step = big_n == 64 ? 3 : 1;
    for (int n = 0; n <= big_n; n += step) {
      for (int big_k = 0; big_k <= big_n; big_k += step) {
        for (int k = 0; k <= std::min(n, big_k) + 1; ++k) {
          const double exact = pascal().tail(big_n, n, big_k, k);
          const double log_p = log_upper_tail(big_n, n, big_k, k);
          const std::string where = std::to_string(big_n) + "," + std::to_string(n) + "," + std::to_string(big_k) +
                                    "," + std::to_string(k);
          if (exact == 0) {
            EXPECT_TRUE(std::isinf(log_p) && log_p < 0) << where << ": " << log_p;
          } else {
            EXPECT_NEAR(std::exp(log_p) / exact, 1.0, 1e-10) << where;
          }
        }
      }
    }
  }
  // A tally that is no whole number counts as the next one up; out-of-range counts clamp.
  EXPECT_NEAR(std::exp(log_upper_tail(20, 5, 6, 2.5)) / pascal().tail(20, 5, 6, 3), 1.0, 1e-10);
  EXPECT_EQ(log_upper_tail(20, 5, 30, 5), 0);  // every stock drawn
  EXPECT_EQ(log_upper_tail(0, 0, 0, 1), -INFINITY);
}

TEST(Stats, UpperTailKeepsItsDigitsFor25000Stocks) {
  // Exact values from Python's whole numbers, e.g. for the first row
  //   log10(sum(comb(400, i) * comb(24600, 500 - i) for i in range(8, 401))) - log10(comb(25000, 500))
  struct Case {
    int64_t n, marked, drawn, observed;
    double log10_p;
  };
  const std::vector<Case> cases{
      {25000, 400, 500, 8, -0.259979676330},     // about the mean: p 0.55
      {25000, 400, 500, 20, -3.736967512874},
      {25000, 400, 500, 60, -33.931274414623},
      {25000, 12, 250, 9, -15.731567945024},     // a small block where most are selected
      {25000, 2000, 2500, 260, -5.401412101418},
      {25000, 400, 400, 400, -888.975877546033},  // far below what a double holds
      {25000, 1, 1, 1, -4.397940008672},
  };
  for (const Case& c : cases) {
    const double log10_p = log_upper_tail(c.n, c.marked, c.drawn, static_cast<double>(c.observed)) / std::log(10.0);
    EXPECT_NEAR(log10_p, c.log10_p, 1e-8 * std::max(1.0, std::fabs(c.log10_p))) << c.marked << " " << c.observed;
  }
  EXPECT_EQ(format_p(-888.975877546033 * std::log(10.0)), "1.1e-889");
  EXPECT_EQ(format_p(std::nullopt), "-");
  EXPECT_EQ(csv_p(std::nullopt), "");
  EXPECT_EQ(csv_p(-3.736967512874 * std::log(10.0)), "0.000183245");
}

TEST(Stats, SizesCountTheMembersThePluginCanFind) {
  const std::vector<std::pair<std::string, int64_t>> texts{
      {"A,B,", 2},
      {"A,B,A,,C", 2},  // A once; an empty code is none; C has no "," after it
      {"A,993001,", 1},  // a block code is never filed: no selection holds it
      {"", 0},
  };
  for (const auto& [text, want] : texts) {
    std::string body;
    for (char c : text) body += c == ',' ? std::string(4, '\0') : std::string(1, c);
    const std::vector<BlockFile> one{{"993009", BlockFile::State::kRead, "", std::string("\4\0\0\0", 4) + body}};
    EXPECT_EQ(Market(one, simulate_gathering(one)).sizes()[0], want) << text;
  }

  const auto file = [](const std::string& code, const std::string& body) {
    return BlockFile{code, BlockFile::State::kRead, "", std::string("\4\0\0\0", 4) + body};
  };
  const std::string z(4, '\0');
  // 993003's code lies in 993001's member text: the gathering ends there, 993003 and 993004
  // are never read. 993002 has no file.
  std::vector<BlockFile> blocks{file("993001", "SH600105" + z + "S1" + z + "X993003" + z + "S1" + z),
                                {"993002", BlockFile::State::kMissing, "", ""},
                                file("993003", "S1" + z + "S9" + z), file("993004", "S7" + z)};
  const Gathering gathering = simulate_gathering(blocks);
  const Market market(blocks, gathering);
  EXPECT_EQ(market.sizes(), (std::vector<int64_t>{3, 0, 0, 0}));
  EXPECT_EQ(market.stocks(), 3);
  // "600105" is found as the tail of SH600105; "SH" only begins it; S1 is counted once.
  EXPECT_EQ(market.selected({"600105", "S1", "S1", "SH", "S9"}), 2);
}

// 62 stocks; 19 selected: 10 of block A's 30 members and 9 of block B's 12. The raw
// tallies put A first; share, lift and p put B first, by far.
TallyTable share_fixture() {
  TallyTable t{{1}, {{"993001", {10}, 0}, {"993002", {9}, 0}, {"993003", {0}, 0}}};
  add_stats(t, {30, 12, 20}, 62, {19});
  return t;
}

std::string order(const TallyTable& t) {
  std::string out;
  for (const BlockRow& r : t.rows) out += std::to_string(r.rank) + ":" + r.block + " ";
  return out;
}

TEST(Stats, ShareAndProbabilityRankOtherwiseThanTheRawTally) {
  const TallyTable fixture = share_fixture();
  EXPECT_NEAR(*fixture.rows[0].stats[0].share, 10.0 / 30, 1e-12);
  EXPECT_NEAR(*fixture.rows[0].stats[0].lift, (10.0 / 30) / (19.0 / 62), 1e-12);
  EXPECT_NEAR(std::exp(*fixture.rows[0].stats[0].log_p) / pascal().tail(62, 30, 19, 10), 1, 1e-10);
  EXPECT_NEAR(std::exp(*fixture.rows[1].stats[0].log_p) / pascal().tail(62, 12, 19, 9), 1, 1e-10);
  EXPECT_EQ(fixture.rows[2].stats[0].share, 0.0);
  EXPECT_EQ(fixture.rows[2].stats[0].log_p, 0.0);  // a tally of 0: certain

  const std::vector<std::pair<SortBy, std::string>> sorts{
      {SortBy::kTally, "1:993001 2:993002 3:993003 "}, {SortBy::kSize, "1:993001 2:993003 3:993002 "},
      {SortBy::kShare, "1:993002 2:993001 3:993003 "}, {SortBy::kLift, "1:993002 2:993001 3:993003 "},
      {SortBy::kProbability, "1:993002 2:993001 3:993003 "}};
  for (const auto& [sort, want] : sorts) {
    TallyTable t = share_fixture();
    rank_and_order(t, sort, 0);
    EXPECT_EQ(order(t), want) << static_cast<int>(sort);
  }
  TallyTable top = share_fixture();
  rank_and_order(top, SortBy::kProbability, 1);
  EXPECT_EQ(order(top), "1:993002 ");

  TallyTable t = share_fixture();
  rank_and_order(t, SortBy::kTally, 0);
  EXPECT_EQ(format_tally_text(t),
            "Rank  Block   Tally  Size  Share  Lift        P       Q\n"
            "   1  993001     10    30  33.3%  1.09     0.43    0.65\n"
            "   2  993002      9    12  75.0%  2.45  0.00057  0.0017\n"
            "   3  993003      0    20   0.0%  0.00        1       1\n");
  EXPECT_EQ(format_market_line(t), "Market: 62 stocks in the blocks; 19 of them selected (30.6%)\n");
}

TEST(Stats, UndefinedValuesShowAsADashAndRankLast) {
  // A block of no members has no share; nothing selected leaves no lift.
  TallyTable t{{1, 2}, {{"993001", {0, 0}, 0}, {"993002", {2, 0}, 0}}};
  add_stats(t, {0, 4}, 10, {3, 0});
  EXPECT_FALSE(t.rows[0].stats[0].share.has_value());
  EXPECT_FALSE(t.rows[1].stats[1].lift.has_value());
  rank_and_order(t, SortBy::kShare, 0);
  EXPECT_EQ(order(t), "1:993002 2:993001 ");
  EXPECT_EQ(format_tally_text(t),
            "Rank  Block   Slot 1  Slot 2  Size  Share 1  Lift 1   P 1   Q 1  Share 2  Lift 2  P 2  Q 2\n"
            "   1  993002       2       0     4    50.0%    1.67  0.33  0.33     0.0%       -    1    1\n"
            "   2  993001       0       0     0        -       -     1     -        -       -    1    -\n");
  EXPECT_EQ(format_market_line(t), "Market: 10 stocks in the blocks; selected: slot 1 3 (30.0%), slot 2 0 (0.0%)\n");
}

// q against the adjustment written out: q(i) = min over j >= i of min(1, p(j) * m / j),
// with the m p values in rising order; ties share the q of the last of them.
TEST(Stats, QAdjustsEachPForEveryBlockTested) {
  const std::vector<std::vector<double>> cases{
      {0.01},
      {0.01, 0.04, 0.03, 0.5},
      {0.02, 0.02, 0.02, 0.9, 1},
      {1e-300, 0.2, 0.2, 0.001, 0.6, 0.049, 0.05},
  };
  for (const std::vector<double>& ps : cases) {
    std::vector<BlockStats> stats(ps.size());
    std::vector<BlockStats*> tested;
    for (size_t i = 0; i < ps.size(); ++i) {
      stats[i].log_p = std::log(ps[i]);
      tested.push_back(&stats[i]);
    }
    ASSERT_EQ(adjust_for_testing(tested), ps.size());
    std::vector<double> sorted = ps;
    std::sort(sorted.begin(), sorted.end());
    const double m = static_cast<double>(ps.size());
    for (size_t i = 0; i < ps.size(); ++i) {
      const size_t rank = static_cast<size_t>(std::upper_bound(sorted.begin(), sorted.end(), ps[i]) - sorted.begin());
      double want = 1;
      for (size_t j = rank; j <= sorted.size(); ++j) want = std::min(want, sorted[j - 1] * m / static_cast<double>(j));
      ASSERT_TRUE(stats[i].log_q.has_value());
      EXPECT_NEAR(std::exp(*stats[i].log_q) / want, 1.0, 1e-12) << ps[i] << " of " << ps.size();
    }
  }
}

// A tally above what the block's members and the selection allow has no chance: p and q
// are undefined, said so, and rank last by p, never as the strongest result.
TEST(Stats, AnImpossibleTallyHasNoPAndSaysWhy) {
  // 993001 lists one member; two selected codes count for it ("SH600105", "600105").
  TallyTable t{{1}, {{"993001", {2}, 0}, {"993002", {1}, 0}, {"993003", {3}, 0}}};
  add_stats(t, {1, 1, 5}, 7, {2});
  EXPECT_EQ(t.rows[0].stats[0].impossible, Impossible::kAboveSize);
  EXPECT_EQ(t.rows[2].stats[0].impossible, Impossible::kAboveSelection);
  for (int i : {0, 2}) {
    EXPECT_FALSE(t.rows[i].stats[0].log_p.has_value());
    EXPECT_FALSE(t.rows[i].stats[0].log_q.has_value());
  }
  EXPECT_EQ(t.tested, (std::vector<size_t>{1}));  // only 993002's p is a test
  rank_and_order(t, SortBy::kProbability, 0);
  EXPECT_EQ(order(t), "1:993002 2:993001 2:993003 ");
  EXPECT_EQ(format_tally_text(t),
            "Rank  Block   Tally  Size   Share  Lift     P     Q\n"
            "   1  993002      1     1  100.0%  3.50  0.29  0.29\n"
            "   2  993001      2     1  200.0%  7.00     -     -\n"
            "   2  993003      3     5   60.0%  2.10     -     -\n");
  EXPECT_EQ(impossible_rows(t), (Strings{"\"993001\" (the tally is more than the block's 1 member)",
                                         "\"993003\" (the tally is more than the 2 stocks selected)"}));
}

}  // namespace
}  // namespace varnel_sim
