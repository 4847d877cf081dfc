/*
 * Sorts the codes of a host's stock lists by what is wrong with them and words the result as
 * warnings and findings. check_stock_lists puts the stocks of all lists to the market together,
 * then deals the answers back to each list that holds the code. The functions after it only read
 * the ListTrouble records, so they need no market. Each record points into the HostInput it was
 * made from, which must outlive it.
 */
#include "diagnosis/lists.h"

#include <unordered_map>
#include <unordered_set>

#include "common/text.h"
#include "engine/block_code.h"
#include "engine/text_interner.h"

namespace varnel_sim {

namespace {

// Shared by the tail-only warning and finding, where it follows ", and " or ": ", so it must stay
// a clause without a capital or a full stop.
const char* const kLeadingZeros = "a spreadsheet may have dropped leading zeros: keep the code column as text";

std::string tail_example(const TailOnly& t) { return quote_code(t.code) + " (as in " + quote_code(t.member) + ")"; }

// Reads through `list`, which is null in a default ListTrouble; the warnings call it only after
// finding something to report.
std::string of(const ListTrouble& t) { return t.list->source + ": "; }

}  // namespace

std::vector<std::string> distinct_stocks(const HostInput& in) {
  std::vector<std::string> stocks;
  varnel::TextInterner seen;
  for (const CodeList& list : in.stock_lists) {
    for (const std::string& code : list.codes) {
      // The interner numbers new codes from 0, in step with `stocks`: for A, B, A it gives 0, 1,
      // 0, and the last 0 is not the size 2, so A is not added again.
      if (seen.intern(code) == stocks.size()) stocks.push_back(code);
    }
  }
  return stocks;
}

std::vector<ListTrouble> check_stock_lists(const HostInput& in, const Market& market) {
  std::vector<std::string> stocks;  // every list's, once, no block code
  for (const std::string& code : distinct_stocks(in)) {
    // Block codes are reported as such and nothing else, so the market is never asked about them.
    if (!varnel::is_block_code(code)) stocks.push_back(code);
  }
  const UnlistedStocks unlisted = market.unlisted(stocks);
  const std::unordered_set<std::string> nowhere(unlisted.codes.begin(), unlisted.codes.end());
  std::unordered_set<std::string> case_only;  // of the unlisted, those a letter case finds
  for (size_t i = 0; i < unlisted.codes.size(); ++i) {
    if (unlisted.in_other_case[i]) case_only.insert(unlisted.codes[i]);
  }
  std::unordered_map<std::string, TailOnly> tails;
  // The map's pair copies the key before the value is moved from the same `t`.
  for (TailOnly& t : market.tail_only(stocks)) tails.emplace(t.code, std::move(t));
  std::unordered_map<std::string, std::vector<CaseVariant>> variants;
  // One stock may have several variants: "SH1" can meet both "sh1" and "Sh1".
  for (CaseVariant& v : market.case_variants(stocks)) variants[v.code].push_back(std::move(v));

  std::vector<ListTrouble> troubles;
  for (const CodeList& list : in.stock_lists) {
    // This reference holds for one pass only, as the next emplace_back may move the vector's
    // elements.
    ListTrouble& t = troubles.emplace_back();
    t.list = &list;
    for (const std::string& code : list.codes) {
      if (varnel::is_block_code(code)) {
        t.block_codes.push_back(code);
        continue;
      }
      t.stocks.push_back(code);
      // Copied, not moved, because another list may hold the same code.
      if (const auto tail = tails.find(code); tail != tails.end()) t.tail_only.push_back(tail->second);
      if (const auto v = variants.find(code); v != variants.end()) {
        t.case_variants.insert(t.case_variants.end(), v->second.begin(), v->second.end());
      }
      // A tail-only stock never gets here: "1" found at the end of "000001" counts as listed.
      if (nowhere.count(code) > 0) {
        t.unlisted.codes.push_back(code);
        t.unlisted.case_only += case_only.count(code) > 0 ? 1 : 0;
      }
    }
  }
  return troubles;
}

std::string block_codes_warning(const ListTrouble& t) {
  if (t.block_codes.empty()) return "";
  const bool one = t.block_codes.size() == 1;
  return of(t) + plural(t.block_codes.size(), "code is a block code", "codes are block codes") + ": " +
         first_names(t.block_codes) + "; " + kNeverFiled + ", so " + (one ? "it counts" : "they count") +
         " nowhere: take " + (one ? "it" : "them") + " out of the list";
}

std::string tail_only_warning(const ListTrouble& t) {
  if (t.tail_only.empty()) return "";
  std::vector<std::string> items;
  for (const TailOnly& tail : t.tail_only) items.push_back(tail_example(tail));
  const bool one = t.tail_only.size() == 1;
  return of(t) + plural(t.tail_only.size(), "stock is", "stocks are") + " found only at the end of longer member codes: " +
         first_items(items) + "; the plug-in counts " + (one ? "it" : "them") + " wherever such a member is listed, and " +
         kLeadingZeros;
}

std::string case_variants_warning(const ListTrouble& t) {
  // Counts members, not stocks, so one stock met in two other spellings gives 2.
  if (t.case_variants.empty()) return "";
  std::vector<std::string> items;
  for (const CaseVariant& v : t.case_variants) {
    items.push_back(quote_code(v.code) + " as " + quote_code(v.member) + " in " + quote_code(v.block));
  }
  const bool one = t.case_variants.size() == 1;
  return of(t) + plural(t.case_variants.size(), "member differs", "members differ") +
         " from a collected stock only in letter case, so the blocks that list " + (one ? "it" : "them") +
         " do not count the stock: " + first_items(items);
}

std::string unlisted_warning(const ListTrouble& t) {
  if (t.unlisted.codes.empty()) return "";
  std::string message = of(t) + plural(t.unlisted.codes.size(), "stock is", "stocks are") + " listed in no block: " +
                        first_names(t.unlisted.codes);
  if (t.unlisted.case_only > 0) {
    message += "; " + std::to_string(t.unlisted.case_only) + " of them would match if " +
               (t.unlisted.case_only == 1 ? "its" : "their") + " letter case differed";
  }
  return message;
}

std::vector<Finding> list_findings(const std::vector<ListTrouble>& troubles) {
  std::vector<Finding> findings;
  for (const ListTrouble& t : troubles) {
    for (const std::string& code : t.block_codes) {
      findings.push_back({code, FindingKind::kBlockCode, "a block code in the stock list " + t.list->source + ": " + kNeverFiled});
    }
    for (const TailOnly& tail : t.tail_only) {
      findings.push_back({tail.code, FindingKind::kTailOnly, "a stock of " + t.list->source +
                                                                 " found only at the end of longer member codes (as in " +
                                                                 quote_code(tail.member) + "): " + kLeadingZeros});
    }
  }
  return findings;
}

}  // namespace varnel_sim
