/*
 * Lays out the report as plain text, with render_text choosing the layout by the model's view. The
 * tally view ranks the table once and hands that same table to the head, the aligned rows and the
 * closing note, so all three describe the same blocks. Tables are built as rows of string cells
 * and pass through align, which pads them; the stock and check views write their lines directly.
 */
#include "report/text.h"

#include <algorithm>

#include "common/text.h"
#include "input/plugin_version.h"

namespace varnel_sim {

namespace {

// Widths count bytes, and text already at or over the width comes back uncut.
std::string pad_left(const std::string& s, size_t width) {
  return std::string(width > s.size() ? width - s.size() : 0, ' ') + s;
}
std::string pad_right(const std::string& s, size_t width) {
  return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

// Rows of cells as aligned text: the first `left` columns flush left, the others flush right.
std::string align(const std::vector<std::vector<std::string>>& cells, size_t left_from, size_t left_to) {
  // Widths need a full pass over the rows before the first line can be written. Resizing as it
  // goes lets rows differ in their number of cells.
  std::vector<size_t> width;
  for (const auto& row : cells) {
    width.resize(std::max(width.size(), row.size()));
    for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
  }
  std::string out;
  for (const auto& row : cells) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) line += "  ";
      // The flush-left columns run from left_from up to, but not including, left_to: 1, 2 picks
      // only the second column.
      const bool left = i >= left_from && i < left_to;
      line += left ? pad_right(row[i], width[i]) : pad_left(row[i], width[i]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // The line has lost its trailing blanks by now, so a padded last cell leaves none in the
    // output.
    out += line + "\n";
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? separator : "") + parts[i];
  return out;
}

}  // namespace

// Only the plus is added here, as format_value already writes the minus; zero gets no sign.
std::string signed_value(float v) { return (v > 0 ? "+" : "") + format_value(v); }

std::string format_tally_text(const TallyTable& table) {
  return align(tally_cells(table, table.with_stats, false), 1, 2);
}

std::string format_market_line(const TallyTable& table) {
  const auto percent = [&](int64_t k) {
    // With an empty market there is nothing to divide by, so the percentage is left out.
    return table.market > 0 ? " (" + format_share(static_cast<double>(k) / table.market) + ")" : std::string();
  };
  std::string out = "Market: " + plural(static_cast<size_t>(table.market), "stock", "stocks") +
                    " in the blocks; ";
  if (table.selected.size() == 1) {
    return out + std::to_string(table.selected[0]) + " of them selected" + percent(table.selected[0]) + "\n";
  }
  out += "selected:";
  // selected and slots are read by the same index, so they must list the slots in the same order.
  for (size_t i = 0; i < table.selected.size(); ++i) {
    out += std::string(i > 0 ? "," : "") + " slot " + std::to_string(table.slots[i]) + " " +
           std::to_string(table.selected[i]) + percent(table.selected[i]);
  }
  return out + "\n";
}

std::string format_diff_text(const std::vector<DiffRow>& rows, int32_t slot_a, int32_t slot_b) {
  if (rows.empty()) return "Slots " + std::to_string(slot_a) + " and " + std::to_string(slot_b) + " tally every block alike.\n";
  std::vector<std::vector<std::string>> cells{
      {"Block", "Slot " + std::to_string(slot_a), "Slot " + std::to_string(slot_b), "Change"}};
  // The change is slot_b less slot_a: tallies 1 and 3 show "+2", 5 and 3 show "-2".
  for (const DiffRow& r : rows) cells.push_back({r.block, format_value(r.a), format_value(r.b), signed_value(r.b - r.a)});
  return align(cells, 0, 1);
}

std::string format_stock_text(const std::vector<std::string>& stocks, const std::vector<StockMatch>& matches,
                              const std::vector<StockNote>& notes) {
  std::string out;
  for (size_t k = 0; k < stocks.size(); ++k) {
    const std::string& stock = stocks[k];
    // notes may be shorter than stocks, or empty as by default; a stock without one gets a default
    // StockNote.
    const StockNote note = k < notes.size() ? notes[k] : StockNote();
    std::vector<const StockMatch*> mine;
    for (const StockMatch& m : matches) {
      if (m.stock == stock) mine.push_back(&m);
    }
    // A block code that did match something falls through and is listed like a stock.
    if (note.block_code && mine.empty()) {
      out += stock + ": a block code, not a stock: " + kNeverFiled + ", so no block counts it\n";
      continue;
    }
    std::string hint;
    // The letter-case hint is given only when nothing matched, so it follows "listed in 0 blocks".
    if (mine.empty() && note.other_case) {
      hint = "; it would match if its letter case differed";
      if (!note.as.member.empty()) hint += " (as " + quote_code(note.as.member) + " in " + quote_code(note.as.block) + ")";
    }
    out += stock + ": listed in " + plural(mine.size(), "block", "blocks") + hint + (mine.empty() ? "\n" : ":\n");
    bool tail = false;
    for (const StockMatch* m : mine) {
      std::vector<std::string> shown;
      for (const std::string& member : m->members) {
        // Members are compared with the code as it was looked up: for 600105, the member 600105 is
        // exact and SH600105 is marked as a tail match.
        const bool exact = member == stock;
        tail = tail || !exact;
        shown.push_back(exact ? member : member + " (tail match)");
      }
      out += "  " + m->block + (shown.empty() ? "" : "  " + join(shown, ", ")) + "\n";
    }
    // Explained once per stock, after its blocks, however many tail matches were shown.
    if (tail) {
      out += "  A tail match is a member whose code ends with " + stock +
             ": the plug-in looks for the code followed by \",\" anywhere in a block's member text.\n";
    }
  }
  return out;
}

std::string format_check_text(const std::vector<Finding>& findings, size_t files_read) {
  std::string out;
  for (const Finding& f : findings) out += quote_code(f.block) + ": " + f.detail + "\n";
  // The count is written even when there are no findings, so the output is never empty.
  out += plural(findings.size(), "finding", "findings") + " in " + plural(files_read, "block file", "block files") +
         " checked\n";
  return out;
}

namespace {

// With more than one list, or a slot the plug-in receives as another number, which lists
// fill each slot: "Slot 7: late.txt (3 codes)".
std::string slot_lists(const ReportModel& m) {
  size_t lists = 0;
  bool rounded = false;
  for (const ReportSlot& s : m.slots) {
    lists += s.lists.size();
    // A nonzero `given` marks a list whose slot was given as another number than the one shown.
    for (const ReportList& l : s.lists) rounded = rounded || l.given != 0;
  }
  // A single list with its slot unchanged needs no breakdown, because the head already names the
  // slot.
  if (lists <= 1 && !rounded) return "";
  std::string out;
  for (const ReportSlot& s : m.slots) {
    out += "Slot " + std::to_string(s.slot) + ":";
    for (size_t i = 0; i < s.lists.size(); ++i) {
      const ReportList& l = s.lists[i];
      out += std::string(i > 0 ? ", " : " ") + l.source + " (" + plural(l.codes, "code", "codes") +
             (l.given != 0 ? ", given as slot " + std::to_string(l.given) : "") + ")";
    }
    out += "\n";
  }
  return out;
}

// The head of a session's report: what was run, and the market's size.
std::string session_head(const ReportModel& m, const TallyTable& table) {
  // Threads are mentioned only when there is more than one. slot_lists ends its own lines or is
  // empty, so the market line can follow it directly.
  return plugin_version_line(m.plugin_version) + plural(m.block_codes, "block code", "block codes") + ", " +
         plural(m.stock_codes, "stock code", "stock codes") + ", " +
         (table.slots.size() == 1 ? "slot " + std::to_string(table.slots[0]) : plural(table.slots.size(), "slot", "slots")) +
         ", " + plural(static_cast<size_t>(m.passes), "collect pass", "collect passes") +
         (m.threads > 1 ? " from " + std::to_string(m.threads) + " threads" : "") + ", " +
         plural(static_cast<size_t>(m.bars), "bar", "bars") + " per call\n" + slot_lists(m) + format_market_line(table) +
         "\n";
}

// Why a P or Q shown as "-" has no value, where a tally is more than a block can hold.
std::string impossible_note(const TallyTable& table) {
  // Reads the table after ranking and cutting, so it counts only blocks that are shown. A table
  // without statistics yields no rows here and so no note.
  const std::vector<std::string> rows = impossible_rows(table);
  if (rows.empty()) return "";
  return "\nP and Q are undefined (-) for " + plural(rows.size(), "block", "blocks") +
         " whose tally is more than the block's members and the selection allow, as where a stock found at the end of "
         "a longer member counts for it beside that member's own code: " + first_items(rows) + "\n";
}

}  // namespace

std::string render_text(const ReportModel& m) {
  switch (m.view) {
    case View::kStocks:
      return plugin_version_line(m.plugin_version) + format_stock_text(m.stocks, m.matches, m.stock_notes);
    case View::kCheck:
      return format_check_text(m.findings, m.files_read);
    case View::kDiff:
      // The differences are taken from the ranked table, and diff_a and diff_b serve only as the
      // slot numbers in the headings or the message.
      return plugin_version_line(m.plugin_version) + slot_lists(m) +
             format_diff_text(m.diff_rows(m.ranked(m.top)), m.diff_a, m.diff_b);
    case View::kTallies:
      break;
  }
  const TallyTable table = m.ranked(m.top);
  return session_head(m, table) + format_tally_text(table) + impossible_note(table);
}

}  // namespace varnel_sim
