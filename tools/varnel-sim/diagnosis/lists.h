// lists.h — what in each stock list would mislead a trader, list by list, so that every
// warning names its list: a block code among the stocks (in collect mode the plug-in never
// files a block code), a code that the plug-in finds only as the end of longer member
// codes (a spreadsheet may have dropped its leading zeros: "1" for "000001"), members that
// differ from a stock only in letter case, and stocks that no block lists. The session
// warns of each; --check lists the first two as findings.
#pragma once

#include <string>
#include <vector>

#include "diagnosis/market.h"
#include "input/host_folder.h"

namespace varnel_sim {

// Every stock of the lists once, in the order first met.
std::vector<std::string> distinct_stocks(const HostInput& in);

// One list's troubles, each in the list's order.
struct ListTrouble {
  const CodeList* list = nullptr;
  std::vector<std::string> stocks;       // the codes that are no block codes
  std::vector<std::string> block_codes;
  std::vector<TailOnly> tail_only;
  UnlistedStocks unlisted;                // of `stocks`
  std::vector<CaseVariant> case_variants;  // members that differ from one of `stocks` only in case
};

// Per list of `in`, in their order, from one look at the market for all their stocks.
std::vector<ListTrouble> check_stock_lists(const HostInput& in, const Market& market);

// One warning per kind and list, "" when there is none of it; each begins with the list.
std::string block_codes_warning(const ListTrouble& trouble);
std::string tail_only_warning(const ListTrouble& trouble);
std::string case_variants_warning(const ListTrouble& trouble);
std::string unlisted_warning(const ListTrouble& trouble);
// One finding per code and list, for --check.
std::vector<Finding> list_findings(const std::vector<ListTrouble>& troubles);

}  // namespace varnel_sim
