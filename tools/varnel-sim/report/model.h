// model.h — the report as one model that every format renders from: what was run, the
// tallies (or the differences, the looked-up stocks, the findings) and the warnings. Each
// format has its own home: text.h, csv.h, json.h, html.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/options.h"
#include "diagnosis/market.h"
#include "report/table.h"

namespace varnel_sim {

// What the report shows: a session's tallies, --diff, --stock or --check.
enum class View { kTallies, kDiff, kStocks, kCheck };

struct ReportList {
  std::string source;  // path or "standard input", ANSI
  size_t codes = 0;
  int32_t given = 0;   // the slot number given for it, where the plug-in receives another; else 0
};

struct ReportSlot {
  int32_t slot = 0;
  std::vector<ReportList> lists;
};

// What a --stock lookup says beside its blocks: that the code is a block code, which the
// plug-in never files in collect mode, or that a letter case would find it, and where.
struct StockNote {
  bool block_code = false;
  bool other_case = false;
  CaseVariant as;  // with other_case: a member spelled so, where one is, else empty
};

struct ReportModel {
  View view = View::kTallies;
  std::string plugin_version;  // the file version of the Varnel1.dll beside the simulator, or ""
  size_t block_codes = 0;      // in the block list
  std::vector<ReportSlot> slots;
  // How the session ran, for the text report's head.
  size_t stock_codes = 0;
  int32_t passes = 1, threads = 1, bars = 1;
  // Every block in the block list's order; ranked() orders it as asked.
  TallyTable table;
  SortBy sort = SortBy::kTally;
  int top = 0;          // the ranks the text, CSV and JSON show; 0: all
  bool stats = false;   // the CSV's statistics columns (--stats)
  bool csv_head = false;  // the CSV's rows before the table (--csv-head)
  double q_level = 0.05;  // the HTML's over-representation chart: blocks with q below it (--q)
  int32_t diff_a = 0, diff_b = 0;
  std::vector<std::string> stocks;  // --stock, in the order given
  std::vector<StockNote> stock_notes;  // one per stock
  std::vector<StockMatch> matches;
  std::vector<Finding> findings;    // of --check, and for the HTML page
  size_t files_read = 0;
  std::vector<std::string> warnings;  // ANSI
  std::string market_folder;          // the HTML page's header, ANSI
  std::string date;                   // "2026-12-25 08:30 UTC"

  // The table ranked by `sort`, its rows ranked `top` or better (0: all).
  TallyTable ranked(int top) const;
  // The --diff rows of `table`, one of ranked()'s.
  std::vector<DiffRow> diff_rows(const TallyTable& table) const;
};

}  // namespace varnel_sim
