/*
 * Turns finished tallies, slot differences, stock matches and check findings into aligned text or
 * CSV. A tally table may first be given statistics by add_stats, then be ranked, cut and ordered
 * by rank_and_order, and is formatted last, since the formatters print rows and ranks as they find
 * them. Per-slot data is matched by position: a row's tallies and stats and the table's selected
 * counts follow the order of the table's slots. Text goes through align and CSV through
 * csv_record, so spacing and quoting are each settled in one place.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "code_list.h"
#include "market.h"

namespace varnel_sim {

namespace {

// A NaN (no plug-in should write one) sorts last rather than breaking the order.
float key(float v) { return std::isnan(v) ? -INFINITY : v; }
// A row without tallies ranks as 0, above a NaN, which key() turns into minus infinity.
float first(const BlockRow& r) { return r.tallies.empty() ? 0.0f : key(r.tallies[0]); }

// The test comes before the subtraction because size_t would wrap to a huge count when the text is
// wider than the column.
std::string pad_left(const std::string& s, size_t width) {
  return std::string(width > s.size() ? width - s.size() : 0, ' ') + s;
}
std::string pad_right(const std::string& s, size_t width) {
  return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

// Rows of cells as aligned text: the first `left` columns flush left, the others flush right.
std::string align(const std::vector<std::vector<std::string>>& cells, size_t left_from, size_t left_to) {
  // Widths are found in a first pass over all rows, header included, because the first line can be
  // padded only once the longest cell is known. They count bytes.
  std::vector<size_t> width;
  for (const auto& row : cells) {
    // The list only grows, so rows may differ in their number of cells.
    width.resize(std::max(width.size(), row.size()));
    for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
  }
  std::string out;
  for (const auto& row : cells) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) line += "  ";
      // The flush-left columns are a half-open range: 1, 2 for the tally table leaves Rank flush
      // right and sets Block flush left.
      const bool left = i >= left_from && i < left_to;
      line += left ? pad_right(row[i], width[i]) : pad_left(row[i], width[i]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

// Records end in CR LF whatever the platform, so the text has to be written in binary form to keep
// the line ends as they are.
std::string csv_record(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += csv_field(fields[i]);
  }
  return out + "\r\n";
}

std::string join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? separator : "") + parts[i];
  return out;
}

}  // namespace

// Only a field holding a comma, a quote or a line break is wrapped in quotes, with inner quotes
// doubled: a"b becomes "a""b". Other text passes through unchanged.
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Attaches sizes and statistics to the rows. sizes[i] belongs to rows[i] in the order the rows
// have at the call, so this must come before rank_and_order moves or drops rows. `sizes` needs an
// entry for each row and `selected` one for each slot. Earlier statistics are cleared, so a second
// call replaces them.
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
}

// Names match exactly, case included; for an unknown name `sort` keeps the value it had.
bool parse_sort(const std::string& name, SortBy& sort) {
  static const std::pair<const char*, SortBy> names[] = {{"tally", SortBy::kTally}, {"code", SortBy::kCode},
                                                         {"size", SortBy::kSize},   {"share", SortBy::kShare},
                                                         {"lift", SortBy::kLift},   {"p", SortBy::kProbability}};
  for (const auto& [text, value] : names) {
    if (name == text) {
      sort = value;
      return true;
    }
  }
  return false;
}

namespace {

// What a row ranks by, higher first: the first slot's tally or statistic. An undefined
// share or lift, like a NaN tally, ranks last.
double rank_key(const BlockRow& r, SortBy sort) {
  const auto defined = [](const std::optional<double>& v) { return v ? *v : -INFINITY; };
  // Without statistics every sort order falls back to the first slot's tally. Sorting by code also
  // ranks by tally, since the code only decides the display order.
  if (r.stats.empty() || sort == SortBy::kTally || sort == SortBy::kCode) return first(r);
  switch (sort) {
    case SortBy::kSize: return static_cast<double>(r.size);
    case SortBy::kShare: return defined(r.stats[0].share);
    case SortBy::kLift: return defined(r.stats[0].lift);
    // Negated so that the smallest probability ranks highest: a log_p of -12 gives 12 and comes
    // before a log_p of -3, which gives 3.
    default: return -r.stats[0].log_p;  // the least likely by chance first
  }
}

}  // namespace

// Sorts by key, numbers the rows, cuts to `top`, and only then reorders by code if asked. Ranks
// must be given while the rows are in key order, since a tie is recognised by comparing
// neighbours.
void rank_and_order(TallyTable& table, SortBy sort, int top) {
  auto& rows = table.rows;
  std::stable_sort(rows.begin(), rows.end(), [&](const BlockRow& a, const BlockRow& b) {
    // Equal keys fall back to the block name, so the order does not depend on how the rows came
    // in.
    if (rank_key(a, sort) != rank_key(b, sort)) return rank_key(a, sort) > rank_key(b, sort);
    return a.block < b.block;
  });
  for (size_t i = 0; i < rows.size(); ++i) {
    // Tied rows share a rank and the next rank skips ahead: tallies 9, 7, 7, 4 get ranks 1, 2, 2,
    // 4.
    rows[i].rank = i > 0 && rank_key(rows[i], sort) == rank_key(rows[i - 1], sort) ? rows[i - 1].rank
                                                                                  : static_cast<int>(i + 1);
  }
  if (top > 0) {
    // The cut goes by rank and not by row count, so ties at the edge stay together: with ranks 1,
    // 2, 2, 4 a `top` of 2 keeps three rows. Zero or less keeps everything.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const BlockRow& r) { return r.rank > top; }), rows.end());
  }
  if (sort == SortBy::kCode) {
    // The rows keep the ranks given above, so the Rank column no longer runs in order.
    std::stable_sort(rows.begin(), rows.end(), [](const BlockRow& a, const BlockRow& b) { return a.block < b.block; });
  }
}

std::string format_value(float value) {
  char text[32];
  // Whole numbers print in full, as %g would turn 1234567 into 1.23457e+06. The finite and size
  // tests come first because converting a NaN, an infinity or an oversized value to long long is
  // undefined.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15f) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  } else {
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  }
  return text;
}

namespace {

// The header and cells of the tally table: rank, block, a tally per slot, and with
// statistics the size and each slot's share, lift and p. `csv` picks the CSV names and
// number forms.
std::vector<std::vector<std::string>> tally_cells(const TallyTable& table, bool stats, bool csv) {
  // With a single slot the headings carry no slot number; with several, each names its own.
  const bool one = table.slots.size() == 1;
  std::vector<std::vector<std::string>> cells{{csv ? "rank" : "Rank", csv ? "block" : "Block"}};
  for (int32_t slot : table.slots) {
    cells[0].push_back(one ? (csv ? "tally" : "Tally") : (csv ? "slot_" : "Slot ") + std::to_string(slot));
  }
  if (stats) {
    cells[0].push_back(csv ? "size" : "Size");
    // Headings run slot by slot, as the cells do below. For slots 1 and 3 the CSV header ends in
    // size,share_1,lift_1,p_1,share_3,lift_3,p_3.
    for (int32_t slot : table.slots) {
      const std::string suffix = one ? "" : (csv ? "_" : " ") + std::to_string(slot);
      const char* const names[2][3] = {{"Share", "Lift", "P"}, {"share", "lift", "p"}};
      for (const char* name : names[csv ? 1 : 0]) cells[0].push_back(name + suffix);
    }
  }
  for (const BlockRow& r : table.rows) {
    std::vector<std::string> row{std::to_string(r.rank), r.block};
    for (float v : r.tallies) row.push_back(format_value(v));
    if (stats) {
      row.push_back(std::to_string(r.size));
      for (const BlockStats& s : r.stats) {
        // CSV cells use number forms of their own, apart from those meant for reading, so both
        // outputs share one column layout.
        row.push_back(csv ? csv_number(s.share) : format_share(s.share));
        row.push_back(csv ? csv_number(s.lift) : format_lift(s.lift));
        row.push_back(csv ? csv_p(s.log_p) : format_p(s.log_p));
      }
    }
    cells.push_back(row);
  }
  return cells;
}

}  // namespace

std::string format_tally_text(const TallyTable& table) {
  return align(tally_cells(table, table.with_stats, false), 1, 2);
}

std::string format_tally_csv(const TallyTable& table, bool stats) {
  std::string out;
  // Statistics appear only when the caller wants them and the table has them; asking for them on a
  // plain table adds no columns.
  for (const auto& row : tally_cells(table, stats && table.with_stats, true)) out += csv_record(row);
  return out;
}

std::string format_market_line(const TallyTable& table) {
  const auto percent = [&](int64_t k) {
    // An empty market leaves the percentage out instead of dividing by zero.
    return table.market > 0 ? " (" + format_share(static_cast<double>(k) / table.market) + ")" : std::string();
  };
  std::string out = "Market: " + std::to_string(table.market) + (table.market == 1 ? " stock" : " stocks") +
                    " in the blocks; ";
  if (table.selected.size() == 1) {
    return out + std::to_string(table.selected[0]) + " of them selected" + percent(table.selected[0]) + "\n";
  }
  out += "selected:";
  for (size_t i = 0; i < table.selected.size(); ++i) {
    // The comma goes before each entry but the first, giving "selected: slot 1 40 (...), slot 3 12
    // (...)".
    out += std::string(i > 0 ? "," : "") + " slot " + std::to_string(table.slots[i]) + " " +
           std::to_string(table.selected[i]) + percent(table.selected[i]);
  }
  return out + "\n";
}

// Lists the blocks whose tallies differ between two slots, largest change first. column_a and
// column_b are positions in a row's tallies, not slot numbers, and must be within range for each
// row.
std::vector<DiffRow> diff_rows(const TallyTable& table, size_t column_a, size_t column_b, int top) {
  std::vector<DiffRow> rows;
  for (const BlockRow& r : table.rows) {
    const float a = r.tallies[column_a], b = r.tallies[column_b];
    if (a != b) rows.push_back({r.block, a, b});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const DiffRow& x, const DiffRow& y) {
    // Size counts, not direction: 5 to 2 and 5 to 8 both weigh 3, and the block name then decides
    // which comes first.
    const float dx = std::fabs(x.b - x.a), dy = std::fabs(y.b - y.a);
    if (dx != dy) return dx > dy;
    return x.block < y.block;
  });
  // This cut is by row count, so unlike the ranked table it may part blocks with equal changes.
  if (top > 0 && rows.size() > static_cast<size_t>(top)) rows.resize(top);
  return rows;
}

namespace {

// Only a rise needs a sign added: 3 gives "+3", -3 already has its minus, and 0 stays bare.
std::string signed_value(float v) { return (v > 0 ? "+" : "") + format_value(v); }

}  // namespace

std::string format_diff_text(const std::vector<DiffRow>& rows, int32_t slot_a, int32_t slot_b) {
  // Equal blocks were dropped by diff_rows, so an empty list is reported as a result in words and
  // not as a bare header.
  if (rows.empty()) return "Slots " + std::to_string(slot_a) + " and " + std::to_string(slot_b) + " tally every block alike.\n";
  std::vector<std::vector<std::string>> cells{
      {"Block", "Slot " + std::to_string(slot_a), "Slot " + std::to_string(slot_b), "Change"}};
  for (const DiffRow& r : rows) cells.push_back({r.block, format_value(r.a), format_value(r.b), signed_value(r.b - r.a)});
  return align(cells, 0, 1);
}

// With no differences the output is still a valid CSV file holding just the header.
std::string format_diff_csv(const std::vector<DiffRow>& rows, int32_t slot_a, int32_t slot_b) {
  std::string out = csv_record({"block", "slot_" + std::to_string(slot_a), "slot_" + std::to_string(slot_b), "change"});
  for (const DiffRow& r : rows) out += csv_record({r.block, format_value(r.a), format_value(r.b), signed_value(r.b - r.a)});
  return out;
}

// Any member that is not the stock itself is called a tail match; nothing here checks the ending,
// so the caller must pass only members that did match.
const char* match_kind(const std::string& stock, const std::string& member) {
  return member == stock ? "exact" : "tail";
}

std::string format_stock_text(const std::vector<std::string>& stocks, const std::vector<StockMatch>& matches) {
  std::string out;
  for (const std::string& stock : stocks) {
    // These point into `matches`, which outlives them, so no match is copied.
    std::vector<const StockMatch*> mine;
    for (const StockMatch& m : matches) {
      if (m.stock == stock) mine.push_back(&m);
    }
    // A stock found in no block still gets its line, ending in "0 blocks" without a colon.
    out += stock + ": listed in " + std::to_string(mine.size()) + (mine.size() == 1 ? " block" : " blocks") +
           (mine.empty() ? "\n" : ":\n");
    // Remembers whether any member of this stock was a tail match, so the explanation is printed
    // once after its blocks. Stock 0001 with member 600001 would set it.
    bool tail = false;
    for (const StockMatch* m : mine) {
      std::vector<std::string> shown;
      for (const std::string& member : m->members) {
        const bool exact = member == stock;
        tail = tail || !exact;
        shown.push_back(exact ? member : member + " (tail match)");
      }
      out += "  " + m->block + (shown.empty() ? "" : "  " + join(shown, ", ")) + "\n";
    }
    if (tail) {
      out += "  A tail match is a member whose code ends with " + stock +
             ": the plug-in looks for the code followed by \",\" anywhere in a block's member text.\n";
    }
  }
  return out;
}

std::string format_stock_csv(const std::vector<StockMatch>& matches) {
  std::string out = csv_record({"stock", "block", "member", "match"});
  for (const StockMatch& m : matches) {
    // A match without members still gives a row, its last two fields empty, so the block is not
    // lost from the output.
    if (m.members.empty()) out += csv_record({m.stock, m.block, "", ""});
    for (const std::string& member : m.members) out += csv_record({m.stock, m.block, member, match_kind(m.stock, member)});
  }
  return out;
}

std::string format_check_text(const std::vector<Finding>& findings, size_t files_read) {
  std::string out;
  for (const Finding& f : findings) out += quote_code(f.block) + ": " + f.detail + "\n";
  // The total is written even with no findings, so a check that found nothing still shows how many
  // files it read.
  out += std::to_string(findings.size()) + (findings.size() == 1 ? " finding" : " findings") + " in " +
         std::to_string(files_read) + (files_read == 1 ? " block file" : " block files") + " checked\n";
  return out;
}

std::string format_check_csv(const std::vector<Finding>& findings) {
  std::string out = csv_record({"block", "finding", "detail"});
  // The finding's kind has a column only here; the text form leaves it out and shows the detail
  // alone.
  for (const Finding& f : findings) out += csv_record({f.block, f.kind, f.detail});
  return out;
}

}  // namespace varnel_sim
