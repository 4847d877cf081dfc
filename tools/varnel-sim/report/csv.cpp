#include "report/csv.h"

#include <cctype>

#include "report/text.h"

namespace varnel_sim {

namespace {

// "12", "-3", "+2", "0.5", "-1.5e-05": a number a spreadsheet reads as one, never as a formula.
bool plain_number(const std::string& text) {
  // Needs a non-empty text, since the sign is read from text[0]; csv_field tests for that first.
  size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
  const size_t digits_from = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  }
  // A digit must follow the sign directly: ".5" and a lone "-" fail here, while "5." passes.
  if (i == digits_from || !std::isdigit(static_cast<unsigned char>(text[digits_from]))) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t exponent_from = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == exponent_from) return false;
  }
  // Anything left over means it is no number: "-3+A1" stops at the second sign, so csv_field
  // treats it as a formula.
  return i == text.size();
}

// "000302", "-01", "12345678901234567": digits a spreadsheet reads as a number that is not
// the cell's text (leading zeros dropped, digits past the 15th lost). The simulator writes
// no number of its own so; a code may be one ("000302", a stock's code with its zeros).
bool number_unlike_its_text(const std::string& text) {
  const size_t from = text[0] == '+' || text[0] == '-' ? 1 : 0;
  if (text.size() - from < 2) return false;
  for (size_t i = from; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return text[from] == '0' || text.size() - from > 15;
}

}  // namespace

std::string csv_field(const std::string& text) {
  // A spreadsheet runs a cell that begins with one of these as a formula: a code from a
  // hostile block file or a shared list must stay text, so it gets a leading "'". So does
  // a code that it would read as another number.
  const bool formula = !text.empty() && ((std::string("=+-@\t\r").find(text[0]) != std::string::npos && !plain_number(text)) ||
                                         number_unlike_its_text(text));
  const std::string cell = formula ? "'" + text : text;
  if (!formula && cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string out = "\"";
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

namespace {

std::string csv_record(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += csv_field(fields[i]);
  }
  return out + "\r\n";
}

}  // namespace

std::string format_tally_csv(const TallyTable& table, bool stats) {
  std::string out;
  for (const auto& row : tally_cells(table, stats && table.with_stats, true)) out += csv_record(row);
  return out;
}

std::string format_diff_csv(const std::vector<DiffRow>& rows, int32_t slot_a, int32_t slot_b) {
  std::string out = csv_record({"block", "slot_" + std::to_string(slot_a), "slot_" + std::to_string(slot_b), "change"});
  // The change is B minus A, so a block that gained from A to B shows a positive number.
  for (const DiffRow& r : rows) out += csv_record({r.block, format_value(r.a), format_value(r.b), signed_value(r.b - r.a)});
  return out;
}

std::string format_stock_csv(const std::vector<StockMatch>& matches) {
  std::string out = csv_record({"stock", "block", "member", "match"});
  for (const StockMatch& m : matches) {
    // A match without members still gets one record, its last two fields empty, so the block is
    // not lost.
    if (m.members.empty()) out += csv_record({m.stock, m.block, "", ""});
    for (const std::string& member : m.members) out += csv_record({m.stock, m.block, member, match_kind(m.stock, member)});
  }
  return out;
}

std::string format_check_csv(const std::vector<Finding>& findings) {
  std::string out = csv_record({"block", "finding", "detail"});
  for (const Finding& f : findings) out += csv_record({f.block, kind_name(f.kind), f.detail});
  return out;
}

std::string format_csv_head(const ReportModel& m) {
  std::string out = csv_record({"plugin_version", m.plugin_version});
  for (const ReportSlot& s : m.slots) {
    std::vector<std::string> row{"slot_" + std::to_string(s.slot)};
    for (const ReportList& l : s.lists) row.insert(row.end(), {l.source, std::to_string(l.codes)});
    out += csv_record(row);
  }
  return out + "\r\n";
}

std::string render_csv(const ReportModel& m) {
  const std::string head = m.csv_head ? format_csv_head(m) : "";
  switch (m.view) {
    case View::kStocks:
      return head + format_stock_csv(m.matches);
    case View::kCheck:
      return format_check_csv(m.findings);
    case View::kDiff:
      return head + format_diff_csv(m.diff_rows(m.ranked(m.top)), m.diff_a, m.diff_b);
    case View::kTallies:
      break;
  }
  return head + format_tally_csv(m.ranked(m.top), m.stats);
}

}  // namespace varnel_sim
