// text.h — the report as aligned text for a person at a console.
//
//   Rank  Block   Slot 1  Slot 2
//      1  993002       5       3
//      2  993001       1       3
#pragma once

#include <string>
#include <vector>

#include "report/model.h"

namespace varnel_sim {

std::string render_text(const ReportModel& model);

// With statistics the table gains Size and each slot's Share, Lift and P.
std::string format_tally_text(const TallyTable& table);
// "Market: 62 stocks in the blocks; 19 of them selected (30.6%)"
std::string format_market_line(const TallyTable& table);
std::string format_diff_text(const std::vector<DiffRow>& rows, int32_t slot_a, int32_t slot_b);
// Each stock looked up, the blocks that list it and the members that match; a block code
// said as one, and a stock listed nowhere that a letter case would find, with where.
std::string format_stock_text(const std::vector<std::string>& stocks, const std::vector<StockMatch>& matches,
                              const std::vector<StockNote>& notes = {});
std::string format_check_text(const std::vector<Finding>& findings, size_t files_read);

// A change as the diff shows it: "+2", "-1".
std::string signed_value(float v);

}  // namespace varnel_sim
