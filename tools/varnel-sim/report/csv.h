// csv.h — the report as CSV for a spreadsheet: RFC 4180, CRLF record ends, a field quoted
// where it holds ",", '"', CR or LF. A cell that a spreadsheet would run as a formula (it
// begins with "=", "+", "-", "@", TAB or CR and is no plain number) is written as text:
// a leading "'" and quoted, "'=SUM(1)". JSON keeps every code exactly as it is.
#pragma once

#include <string>
#include <vector>

#include "report/model.h"

namespace varnel_sim {

std::string render_csv(const ReportModel& model);

// The plain columns, and the statistics only when `stats` is set, so that scripts reading
// the plain columns keep them.
std::string format_tally_csv(const TallyTable& table, bool stats = false);
std::string format_diff_csv(const std::vector<DiffRow>& rows, int32_t slot_a, int32_t slot_b);
std::string format_stock_csv(const std::vector<StockMatch>& matches);
std::string format_check_csv(const std::vector<Finding>& findings);
// With --csv-head, the rows before a session's table: the plug-in's version, each slot's
// lists with their code counts, and an empty row. The table stays a table of its own for
// a script that skips to it; without the option the CSV is that table alone.
//   plugin_version,1.0.0.0
//   slot_1,today.txt,58,late.txt,3
std::string format_csv_head(const ReportModel& model);

std::string csv_field(const std::string& text);

}  // namespace varnel_sim
