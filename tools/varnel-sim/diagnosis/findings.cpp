/*
 * Gathers the findings about a market into one list, in a fixed order: folder names first, then
 * each block file, the order of the blocks, letter case, and the stock lists. Some are worded here
 * from the names in HostInput and the state of each block; the others come ready-made from Market
 * and the list checks. Nothing is sorted or merged afterwards, so the order of the steps is the
 * order callers get.
 */
#include "diagnosis/findings.h"

#include <algorithm>

#include "common/text.h"
#include "diagnosis/lists.h"

namespace varnel_sim {

namespace {

// What is wrong with one block file, its reading included.
void add_file_findings(const Market& market, size_t i, std::vector<Finding>& findings) {
  // `i` must be a valid place in the market's blocks; the same index picks the file's findings
  // below.
  const BlockFile& b = market.blocks()[i];
  if (b.state == BlockFile::State::kMissing) {
    findings.push_back({b.code, FindingKind::kMissing, "the block file does not exist: the block tallies 0"});
  }
  if (b.state == BlockFile::State::kUnreadable) {
    findings.push_back({b.code, FindingKind::kUnreadable, "the block file cannot be read (" + b.reason + "): the block tallies 0"});
  }
  // Tested whatever the state, since the code is known without the file: a missing file with such
  // a code gets both findings. The cast matters where char is signed, as byte 0x80 would then be
  // -128 and never pass.
  if (std::any_of(b.code.begin(), b.code.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    findings.push_back({b.code, FindingKind::kCodeHighBytes,
                        "the block code has bytes 0x80-0xFF: two-byte characters can hide the \",\" after it"});
  }
  for (const Finding& f : market.file_findings(i)) findings.push_back(f);
}

void add_case_findings(const HostInput& in, const Market& market, std::vector<Finding>& findings) {
  for (const CaseVariant& v : market.member_case_variants()) {
    findings.push_back({v.block, FindingKind::kCase, "member " + quote_code(v.member) + " differs from " + v.code +
                                                         " only in letter case: the plug-in counts them as two stocks"});
  }
  // The first loop compared members with members; this one compares them with the distinct listed
  // stocks, so one member can be reported by both.
  for (const CaseVariant& v : market.case_variants(distinct_stocks(in))) {
    findings.push_back({v.block, FindingKind::kCase, "member " + quote_code(v.member) + " differs from the listed stock " +
                                                         quote_code(v.code) + " only in letter case: the block does not count it"});
  }
}

}  // namespace

std::vector<Finding> block_findings(const HostInput& in, const Market& market) {
  std::vector<Finding> findings;
  for (const std::string& name : in.misnamed) {
    findings.push_back({name, FindingKind::kNot993, "the file name does not begin with 993: the host never asks for it as a block"});
  }
  for (const auto& [listed, twin] : in.case_twins) {
    // Filed under the twin, the name that was not listed; the listed one appears only in the
    // detail.
    findings.push_back({twin, FindingKind::kCaseTwin, "the name differs from " + quote_code(listed) +
                                                          " only in letter case: Windows takes them for one file, so the block "
                                                          "is listed once, from " + quote_code(listed) + "; keep one of them"});
  }
  for (const std::string& name : in.folders) {
    findings.push_back({name, FindingKind::kFolder, "a folder with a block file's name: the plug-in reads no folder, so the "
                                                    "block is not listed; move or rename it"});
  }
  // The count comes from `in` but the blocks are read from `market`, so `market` must hold at
  // least as many, in the same order for the two to agree.
  for (size_t i = 0; i < in.blocks.size(); ++i) add_file_findings(market, i, findings);
  for (const Finding& f : market.order_findings()) findings.push_back(f);
  add_case_findings(in, market, findings);
  for (Finding& f : list_findings(check_stock_lists(in, market))) findings.push_back(std::move(f));
  return findings;
}

// Missing and unreadable files are left out: five blocks with one missing give 4.
size_t files_read(const std::vector<BlockFile>& blocks) {
  return static_cast<size_t>(std::count_if(blocks.begin(), blocks.end(),
                                           [](const BlockFile& b) { return b.state == BlockFile::State::kRead; }));
}

}  // namespace varnel_sim
