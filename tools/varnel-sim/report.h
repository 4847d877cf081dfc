// report.h — the simulator's answers as a person or a script reads them: tables, CSV (RFC
// 4180: CRLF record ends, a field quoted where it holds ",", '"', CR or LF) and the rows
// behind the JSON document.
//
//   TallyTable t{{1, 2}, {{"993002", {5, 3}}, {"993001", {1, 3}}, {"993008", {1, 0}}}};
//   rank_and_order(t, SortBy::kTally, 0);   // ranks 1, 2, 2 by the first slot's tally
//   format_tally_text(t):
//     Rank  Block   Slot 1  Slot 2
//        1  993002       5       3
//        2  993001       1       3
//        2  993008       1       0
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stats.h"

namespace varnel_sim {

struct BlockRow {
  std::string block;
  std::vector<float> tallies;  // one per slot of the table, as the plug-in wrote them
  int rank = 0;                // by the first slot's tally (or the statistic sorted by); equal values share a rank
  int64_t size = 0;            // with statistics: the block's members as gathered
  std::vector<BlockStats> stats = {};  // with statistics: one per slot, beside its tally
};

struct TallyTable {
  std::vector<int32_t> slots;
  std::vector<BlockRow> rows;
  bool with_stats = false;  // set by add_stats
  int64_t market = 0;             // N: distinct stocks in the gathered blocks
  std::vector<int64_t> selected = {};  // K: per slot, its stocks that some block lists
};

// Gives every row its size (`sizes` in row order) and each slot's statistics.
void add_stats(TallyTable& table, const std::vector<int64_t>& sizes, int64_t market,
               const std::vector<int64_t>& selected);

enum class SortBy { kTally, kCode, kSize, kShare, kLift, kProbability };
// "tally", "code", "size", "share", "lift", "p"; false for any other name.
bool parse_sort(const std::string& name, SortBy& sort);

// Ranks the rows by the first slot's tally, highest first, equal tallies sharing the
// rank (1, 2, 2, 4); by size, share or lift, highest first, or by p, lowest first, when
// sorting by one of them (a block without a share or lift ranks last). Keeps the rows
// ranked `top` or better (every row when top is 0), then orders them by rank (ties by
// code) or by code.
void rank_and_order(TallyTable& table, SortBy sort, int top);

// A tally as the report shows it: whole numbers without a fraction ("3"), others as %g.
std::string format_value(float value);

// With statistics the text gains Size and each slot's Share, Lift and P; the CSV only
// when `stats` is set, so scripts reading the plain columns keep them.
std::string format_tally_text(const TallyTable& table);
std::string format_tally_csv(const TallyTable& table, bool stats = false);
// "Market: 62 stocks in the blocks; 19 of them selected (30.6%)"
std::string format_market_line(const TallyTable& table);

// The blocks whose tallies differ between two slots, largest difference first (ties by
// code); blocks with equal tallies are left out.
struct DiffRow {
  std::string block;
  float a = 0, b = 0;
};
std::vector<DiffRow> diff_rows(const TallyTable& table, size_t column_a, size_t column_b, int top);
std::string format_diff_text(const std::vector<DiffRow>& rows, int32_t slot_a, int32_t slot_b);
std::string format_diff_csv(const std::vector<DiffRow>& rows, int32_t slot_a, int32_t slot_b);

// One block that lists a stock, as the plug-in found it, with the members that explain it.
struct StockMatch {
  std::string stock;
  std::string block;
  std::vector<std::string> members;  // exact code first if present; others are tail matches
};
std::string format_stock_text(const std::vector<std::string>& stocks, const std::vector<StockMatch>& matches);
std::string format_stock_csv(const std::vector<StockMatch>& matches);

// "exact" when the member is the stock code itself, else "tail" (the code ends the member).
const char* match_kind(const std::string& stock, const std::string& member);

struct Finding;
std::string format_check_text(const std::vector<Finding>& findings, size_t files_read);
std::string format_check_csv(const std::vector<Finding>& findings);

// One CSV field, quoted when it must be.
std::string csv_field(const std::string& text);

}  // namespace varnel_sim
