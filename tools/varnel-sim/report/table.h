// table.h — the rows every format of the report is made of: each block's tally per slot,
// with its statistics, ranked and ordered; the differences between two slots.
//
//   TallyTable t{{1, 2}, {{"993002", {5, 3}}, {"993001", {1, 3}}, {"993008", {1, 0}}}};
//   rank_and_order(t, SortBy::kTally, 0);   // ranks 1, 2, 2 by the first slot's tally
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/options.h"
#include "diagnosis/market.h"
#include "report/stats.h"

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
  std::vector<size_t> tested = {};     // per slot: the blocks its q adjusts for
};

// Gives every row its size (`sizes` in row order) and each slot's statistics, q adjusted
// over every block of the table that has members and a defined p.
void add_stats(TallyTable& table, const std::vector<int64_t>& sizes, int64_t market,
               const std::vector<int64_t>& selected);

// Ranks the rows by the first slot's tally, highest first, equal tallies sharing the
// rank (1, 2, 2, 4); by size, share or lift, highest first, or by p, lowest first, when
// sorting by one of them (a block without a share or lift ranks last). Keeps the rows
// ranked `top` or better (every row when top is 0), then orders them by rank (ties by
// code) or by code.
void rank_and_order(TallyTable& table, SortBy sort, int top);

// A tally as the report shows it: whole numbers without a fraction ("3"), others as %g.
std::string format_value(float value);

// The header and cells of the tally table: rank, block, a tally per slot, and with
// `stats` the size and each slot's share, lift, p and q; `csv` picks the CSV names and forms.
std::vector<std::vector<std::string>> tally_cells(const TallyTable& table, bool stats, bool csv);

// The blocks whose tallies differ between two slots, largest difference first (ties by
// code); blocks with equal tallies are left out.
struct DiffRow {
  std::string block;
  float a = 0, b = 0;
};
std::vector<DiffRow> diff_rows(const TallyTable& table, size_t column_a, size_t column_b, int top);

// The rows whose p is undefined in some slot, with the reason for the first such slot:
// "\"993001\" (the tally is more than the block's 1 member)".
std::vector<std::string> impossible_rows(const TallyTable& table);

// "exact" when the member is the stock code itself, else "tail" (the code ends the member).
const char* match_kind(const std::string& stock, const std::string& member);

}  // namespace varnel_sim
