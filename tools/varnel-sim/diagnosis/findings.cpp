/*
 * Joins what is found about the market into one list, in a fixed order: the folder's odd names,
 * each block file, the end of the gathering, letter case, and last the stock lists. Part of the
 * findings are worded here; the others come from the checks of market.cpp and lists.cpp and are
 * moved in. Only the stock lists need a Market, so without any list none is built.
 */
#include "diagnosis/findings.h"

#include <algorithm>
#include <memory>

#include "common/text.h"
#include "diagnosis/lists.h"

namespace varnel_sim {

namespace {

// What is wrong with one block file, its reading included.
void add_file_findings(const BlockFile& b, std::vector<Finding>& findings) {
  if (b.state == BlockFile::State::kMissing) findings.push_back({b.code, "missing", "the block file does not exist: the block tallies 0"});
  if (b.state == BlockFile::State::kUnreadable) findings.push_back({b.code, "unreadable", "the block file cannot be read (" + b.reason + "): the block tallies 0"});
  // The cast matters where char is signed: a byte such as 0x80 would be negative there and never
  // reach the comparison's limit.
  if (std::any_of(b.code.begin(), b.code.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    findings.push_back({b.code, "high-bytes", "the block code has bytes 0x80-0xFF: two-byte characters can hide the \",\" after it"});
  }
  // check_block_file gives nothing for a file that was not read, so a missing or unreadable one
  // gets no second finding about its contents.
  for (Finding& f : check_block_file(b)) findings.push_back(std::move(f));
}

void add_case_findings(const HostInput& in, std::vector<Finding>& findings) {
  for (const CaseVariant& v : find_member_case_variants(in.blocks)) {
    findings.push_back({v.block, "case", "member " + quote_code(v.member) + " differs from " + v.code +
                                             " only in letter case: the plug-in counts them as two stocks"});
  }
  std::vector<std::string> stocks;
  // Repeated stocks may stay in: the search keeps the first stock of each folded spelling and
  // names a member once, at the block that lists it first.
  for (const CodeList& list : in.stock_lists) stocks.insert(stocks.end(), list.codes.begin(), list.codes.end());
  // The count passed is that of all blocks, so members of blocks after the end of the gathering
  // are compared too.
  for (const CaseVariant& v : find_case_variants(in.blocks, in.blocks.size(), stocks)) {
    findings.push_back({v.block, "case", "member " + quote_code(v.member) + " differs from the listed stock " +
                                             quote_code(v.code) + " only in letter case: the block does not count it"});
  }
}

}  // namespace

std::vector<Finding> block_findings(const HostInput& in, const Gathering& gathering, const Market* market) {
  std::vector<Finding> findings;
  for (const std::string& name : in.misnamed) {
    findings.push_back({name, "not-993", "the file name does not begin with 993: the host never asks for it as a block"});
  }
  for (const auto& [listed, twin] : in.case_twins) {
    findings.push_back({twin, "case-twin", "the name differs from " + quote_code(listed) + " only in letter case: Windows "
                                           "takes them for one file, so the block is listed once, from " +
                                           quote_code(listed) + "; keep one of them"});
  }
  for (const std::string& name : in.folders) {
    findings.push_back({name, "folder", "a folder with a block file's name: the plug-in reads no folder, so the block "
                                        "is not listed; move or rename it"});
  }
  for (const BlockFile& b : in.blocks) add_file_findings(b, findings);
  for (Finding& f : gathering_findings(gathering, in.blocks)) findings.push_back(std::move(f));
  add_case_findings(in, findings);
  if (!in.stock_lists.empty()) {
    std::unique_ptr<Market> made;
    // made owns the Market built here and lives until this scope ends, so the plain pointer stays
    // valid for the check below; a market from the caller is used as it is.
    if (market == nullptr) market = (made = std::make_unique<Market>(in.blocks, gathering)).get();
    for (Finding& f : list_findings(check_stock_lists(distinct_stocks(in), *market))) findings.push_back(std::move(f));
  }
  return findings;
}

size_t files_read(const std::vector<BlockFile>& blocks) {
  return static_cast<size_t>(std::count_if(blocks.begin(), blocks.end(),
                                           [](const BlockFile& b) { return b.state == BlockFile::State::kRead; }));
}

}  // namespace varnel_sim
