// lists.h — what in the stock lists would mislead a trader: a block code among the stocks
// (in collect mode the plug-in never files a block code), and a code that the plug-in
// finds only as the end of longer member codes (a spreadsheet may have dropped its leading
// zeros: "1" for "000001"). The session warns of both; --check lists them as findings.
#pragma once

#include <string>
#include <vector>

#include "diagnosis/market.h"
#include "input/host_folder.h"

namespace varnel_sim {

// Every stock of the lists once, in the order first met.
std::vector<std::string> distinct_stocks(const HostInput& in);

struct ListTrouble {
  std::vector<std::string> stocks;       // the codes that are no block codes, in order
  std::vector<std::string> block_codes;  // distinct, in the order first met
  std::vector<TailOnly> tail_only;
};

ListTrouble check_stock_lists(const std::vector<std::string>& stocks, const Market& market);

// One warning per kind, "" when there is none of it.
std::string block_codes_warning(const ListTrouble& trouble);
std::string tail_only_warning(const ListTrouble& trouble);
// One finding per code, for --check.
std::vector<Finding> list_findings(const ListTrouble& trouble);

}  // namespace varnel_sim
