#include "diagnosis/lists.h"

#include "common/text.h"
#include "engine/block_code.h"
#include "engine/text_interner.h"

namespace varnel_sim {

namespace {

const char* const kLeadingZeros = "a spreadsheet may have dropped leading zeros: keep the code column as text";

std::string tail_example(const TailOnly& t) { return quote_code(t.code) + " (as in " + quote_code(t.member) + ")"; }

}  // namespace

std::vector<std::string> distinct_stocks(const HostInput& in) {
  std::vector<std::string> stocks;
  varnel::TextInterner seen;
  for (const CodeList& list : in.stock_lists) {
    for (const std::string& code : list.codes) {
      if (seen.intern(code) == stocks.size()) stocks.push_back(code);
    }
  }
  return stocks;
}

ListTrouble check_stock_lists(const std::vector<std::string>& stocks, const Market& market) {
  ListTrouble trouble;
  for (const std::string& code : stocks) (varnel::is_block_code(code) ? trouble.block_codes : trouble.stocks).push_back(code);
  trouble.tail_only = market.tail_only(trouble.stocks);
  return trouble;
}

std::string block_codes_warning(const ListTrouble& t) {
  if (t.block_codes.empty()) return "";
  const bool one = t.block_codes.size() == 1;
  return plural(t.block_codes.size(), "code of the stock lists is a block code", "codes of the stock lists are block codes") +
         ": " + first_names(t.block_codes) + "; " + kNeverFiled + ", so " + (one ? "it counts" : "they count") +
         " nowhere: take " + (one ? "it" : "them") + " out of the list";
}

std::string tail_only_warning(const ListTrouble& t) {
  if (t.tail_only.empty()) return "";
  std::vector<std::string> items;
  for (const TailOnly& tail : t.tail_only) items.push_back(tail_example(tail));
  const bool one = t.tail_only.size() == 1;
  return plural(t.tail_only.size(), "stock is", "stocks are") + " found only at the end of longer member codes: " +
         first_items(items) + "; the plug-in counts " + (one ? "it" : "them") + " wherever such a member is listed, and " +
         kLeadingZeros;
}

std::vector<Finding> list_findings(const ListTrouble& t) {
  std::vector<Finding> findings;
  for (const std::string& code : t.block_codes) {
    findings.push_back({code, FindingKind::kBlockCode, std::string("a block code in a stock list: ") + kNeverFiled});
  }
  for (const TailOnly& tail : t.tail_only) {
    findings.push_back({tail.code, FindingKind::kTailOnly, "a listed stock found only at the end of longer member codes (as in " +
                                                    quote_code(tail.member) + "): " + kLeadingZeros});
  }
  return findings;
}

}  // namespace varnel_sim
