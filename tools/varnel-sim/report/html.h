// html.h — the report as one self-contained HTML page that a trader opens from
// disk, mails on or prints: charts drawn as inline SVG by the simulator itself, inline CSS,
// and one small inline script that only sorts the table. The page reads whole with scripts
// off, and its Content-Security-Policy forbids every fetch, so nothing leaves the file.
//
// It holds a header (market folder, lists, slots, plug-in version, date), for each slot the
// blocks with the highest tallies (the tally drawn over the block's size) and the blocks
// that hold more of the selection than their size explains, with --diff what changed
// between the two slots, the warnings and the block files' findings, and the whole table.
//
// Every text that comes from the market (codes, file and folder names, warnings) arrives in
// the host's ANSI code page and leaves as escaped UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/code_page.h"
#include "diagnosis/market.h"
#include "report/model.h"
#include "report/table.h"

namespace varnel_sim {

struct HtmlReport {
  std::string market_folder;               // ANSI
  std::vector<ReportSlot> slots;             // in the table's column order
  std::string plugin_version = "unknown";  // the plug-in's own version, where known
  std::string date;                        // "2026-12-25 08:30 UTC"
  TallyTable table;                        // every block, with statistics
  int bars = 0;                            // bars per chart; 0: 15
  double q_level = 0.05;                   // the over-representation chart's blocks have q below it
  bool diff = false;
  int32_t diff_a = 0, diff_b = 0;
  std::vector<DiffRow> diff_rows;
  std::vector<std::string> warnings;       // ANSI
  std::vector<Finding> findings;           // what --check would say of the block files
};

std::string render_html(const HtmlReport& report, const CodePage& code_page);
// The page of a report: every block in the order asked for (--top limits only the charts).
std::string render_html(const ReportModel& model, const CodePage& code_page);

// UTF-8 text for HTML text and attribute values: & < > " ' as references, other control
// characters than tab and line ends as U+FFFD.
std::string html_escape(std::string_view utf8);

// "2026-12-25 08:30 UTC" for a time in seconds since 1970.
std::string format_utc(int64_t unix_seconds);

// The page's one script, and its SHA-256 as the Content-Security-Policy names it: a
// browser runs the script only while the two agree.
extern const char* const kSortScript;
extern const char* const kSortScriptHash;

}  // namespace varnel_sim
