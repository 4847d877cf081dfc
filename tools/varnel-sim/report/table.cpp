/*
 * Turns a table of per-slot tallies into the ranked rows and string cells that reports print.
 * add_stats fills sizes and statistics by row position, so it has to run before rank_and_order,
 * which reorders the rows and may drop some. The functions after that only read the table, using
 * one index per slot across tallies, stats, slots and selected.
 */
#include "report/table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/text.h"

namespace varnel_sim {

namespace {

// A NaN (no plug-in should write one) sorts last rather than breaking the order.
float key(float v) { return std::isnan(v) ? -INFINITY : v; }
float first(const BlockRow& r) { return r.tallies.empty() ? 0.0f : key(r.tallies[0]); }

}  // namespace

// Needs a size for each row and a selected count for each slot, as both are indexed unchecked. A
// second call replaces the earlier statistics.
void add_stats(TallyTable& table, const std::vector<int64_t>& sizes, int64_t market,
               const std::vector<int64_t>& selected) {
  table.with_stats = true;
  table.market = market;
  table.selected = selected;
  for (size_t i = 0; i < table.rows.size(); ++i) {
    BlockRow& r = table.rows[i];
    r.size = sizes[i];
    r.stats.clear();
    for (size_t s = 0; s < r.tallies.size(); ++s) {
      r.stats.push_back(block_stats(r.tallies[s], r.size, selected[s], market));
    }
  }
  table.tested.clear();
  // A separate pass, because q depends on the p of all tested blocks in the slot. The stats
  // vectors no longer grow here, so the collected pointers stay valid; adjust_for_testing reorders
  // those pointers, not the rows.
  for (size_t s = 0; s < table.slots.size(); ++s) {
    std::vector<BlockStats*> tested;
    for (BlockRow& r : table.rows) {
      if (r.size > 0 && r.stats[s].log_p) tested.push_back(&r.stats[s]);
    }
    table.tested.push_back(adjust_for_testing(tested));
  }
}

namespace {

// What a row ranks by, higher first: the first slot's tally or statistic. An undefined
// share or lift, like a NaN tally, ranks last.
double rank_key(const BlockRow& r, SortBy sort) {
  const auto defined = [](const std::optional<double>& v) { return v ? *v : -INFINITY; };
  // Without statistics the tally stands in for whichever key was asked for. kCode ranks by tally
  // too.
  if (r.stats.empty() || sort == SortBy::kTally || sort == SortBy::kCode) return first(r);
  switch (sort) {
    case SortBy::kSize: return static_cast<double>(r.size);
    case SortBy::kShare: return defined(r.stats[0].share);
    case SortBy::kLift: return defined(r.stats[0].lift);
    // Negating makes the lowest p the highest key: p 0.00057 has the logarithm -7.47 and the key
    // 7.47, p 0.43 only 0.84.
    default: return r.stats[0].log_p ? -*r.stats[0].log_p : -INFINITY;  // the least likely by chance first
  }
}

}  // namespace

void rank_and_order(TallyTable& table, SortBy sort, int top) {
  auto& rows = table.rows;
  std::stable_sort(rows.begin(), rows.end(), [&](const BlockRow& a, const BlockRow& b) {
    if (rank_key(a, sort) != rank_key(b, sort)) return rank_key(a, sort) > rank_key(b, sort);
    return a.block < b.block;
  });
  for (size_t i = 0; i < rows.size(); ++i) {
    // A tie copies the rank above, and the next distinct key takes its position: 5, 3, 3, 1 rank
    // 1, 2, 2, 4.
    rows[i].rank = i > 0 && rank_key(rows[i], sort) == rank_key(rows[i - 1], sort) ? rows[i - 1].rank
                                                                                  : static_cast<int>(i + 1);
  }
  // Cuts by rank, not by count, so ties at the limit stay: top 2 keeps three rows of ranks 1, 2,
  // 2, 4.
  if (top > 0) {
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const BlockRow& r) { return r.rank > top; }), rows.end());
  }
  // Comes last, so that ranks and the cut still follow the tally.
  if (sort == SortBy::kCode) {
    std::stable_sort(rows.begin(), rows.end(), [](const BlockRow& a, const BlockRow& b) { return a.block < b.block; });
  }
}

std::string format_value(float value) {
  char text[32];
  // The bound keeps the cast to long long in range; infinities and NaN go to %g.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15f) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  } else {
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  }
  return text;
}

// The header and cells of the tally table: rank, block, a tally per slot, and with
// statistics the size and each slot's share, lift and p. `csv` picks the CSV names and
// number forms.
std::vector<std::vector<std::string>> tally_cells(const TallyTable& table, bool stats, bool csv) {
  const bool one = table.slots.size() == 1;
  std::vector<std::vector<std::string>> cells{{csv ? "rank" : "Rank", csv ? "block" : "Block"}};
  for (int32_t slot : table.slots) {
    cells[0].push_back(one ? (csv ? "tally" : "Tally") : (csv ? "slot_" : "Slot ") + std::to_string(slot));
  }
  if (stats) {
    cells[0].push_back(csv ? "size" : "Size");
    for (int32_t slot : table.slots) {
      const std::string suffix = one ? "" : (csv ? "_" : " ") + std::to_string(slot);
      const char* const names[2][4] = {{"Share", "Lift", "P", "Q"}, {"share", "lift", "p", "q"}};
      for (const char* name : names[csv ? 1 : 0]) cells[0].push_back(name + suffix);
    }
  }
  for (const BlockRow& r : table.rows) {
    std::vector<std::string> row{std::to_string(r.rank), r.block};
    for (float v : r.tallies) row.push_back(format_value(v));
    if (stats) {
      row.push_back(std::to_string(r.size));
      for (const BlockStats& s : r.stats) {
        row.push_back(csv ? csv_number(s.share) : format_share(s.share));
        row.push_back(csv ? csv_number(s.lift) : format_lift(s.lift));
        row.push_back(csv ? csv_p(s.log_p) : format_p(s.log_p));
        row.push_back(csv ? csv_p(s.log_q) : format_p(s.log_q));
      }
    }
    cells.push_back(row);
  }
  return cells;
}

// The columns are positions in tallies, not slot numbers.
std::vector<DiffRow> diff_rows(const TallyTable& table, size_t column_a, size_t column_b, int top) {
  std::vector<DiffRow> rows;
  for (const BlockRow& r : table.rows) {
    const float a = r.tallies[column_a], b = r.tallies[column_b];
    if (a != b) rows.push_back({r.block, a, b});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const DiffRow& x, const DiffRow& y) {
    const float dx = std::fabs(x.b - x.a), dy = std::fabs(y.b - y.a);
    if (dx != dy) return dx > dy;
    return x.block < y.block;
  });
  // Cuts by count, unlike rank_and_order, so rows tied with the last one kept can be dropped.
  if (top > 0 && rows.size() > static_cast<size_t>(top)) rows.resize(top);
  return rows;
}

std::vector<std::string> impossible_rows(const TallyTable& table) {
  std::vector<std::string> out;
  for (const BlockRow& r : table.rows) {
    for (size_t s = 0; s < r.stats.size(); ++s) {
      if (r.stats[s].impossible == Impossible::kNo) continue;
      out.push_back(quote_code(r.block) + " (" + impossible_reason(r.stats[s].impossible, r.size, table.selected[s]) +
                    (table.slots.size() > 1 ? " in slot " + std::to_string(table.slots[s]) : "") + ")");
      // One entry per block is enough, even when several slots are undefined.
      break;
    }
  }
  return out;
}

// Does not check that the member ends with the stock code: a pair that never matched would also be
// called "tail".
const char* match_kind(const std::string& stock, const std::string& member) {
  return member == stock ? "exact" : "tail";
}

}  // namespace varnel_sim
