#include "diagnosis/findings.h"

#include <algorithm>

#include "common/text.h"

namespace varnel_sim {

namespace {

// What is wrong with one block file, its reading included.
void add_file_findings(const BlockFile& b, std::vector<Finding>& findings) {
  if (b.state == BlockFile::State::kMissing) findings.push_back({b.code, "missing", "the block file does not exist: the block tallies 0"});
  if (b.state == BlockFile::State::kUnreadable) findings.push_back({b.code, "unreadable", "the block file cannot be read (" + b.reason + "): the block tallies 0"});
  if (std::any_of(b.code.begin(), b.code.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    findings.push_back({b.code, "high-bytes", "the block code has bytes 0x80-0xFF: two-byte characters can hide the \",\" after it"});
  }
  for (Finding& f : check_block_file(b)) findings.push_back(std::move(f));
}

void add_case_findings(const HostInput& in, std::vector<Finding>& findings) {
  for (const CaseVariant& v : find_member_case_variants(in.blocks)) {
    findings.push_back({v.block, "case", "member " + quote_code(v.member) + " differs from " + v.code +
                                             " only in letter case: the plug-in counts them as two stocks"});
  }
  std::vector<std::string> stocks;
  for (const CodeList& list : in.stock_lists) stocks.insert(stocks.end(), list.codes.begin(), list.codes.end());
  for (const CaseVariant& v : find_case_variants(in.blocks, in.blocks.size(), stocks)) {
    findings.push_back({v.block, "case", "member " + quote_code(v.member) + " differs from the listed stock " +
                                             quote_code(v.code) + " only in letter case: the block does not count it"});
  }
}

}  // namespace

std::vector<Finding> block_findings(const HostInput& in, const Gathering& gathering) {
  std::vector<Finding> findings;
  for (const std::string& name : in.misnamed) {
    findings.push_back({name, "not-993", "the file name does not begin with 993: the host never asks for it as a block"});
  }
  for (const BlockFile& b : in.blocks) add_file_findings(b, findings);
  for (Finding& f : gathering_findings(gathering, in.blocks)) findings.push_back(std::move(f));
  add_case_findings(in, findings);
  return findings;
}

size_t files_read(const std::vector<BlockFile>& blocks) {
  return static_cast<size_t>(std::count_if(blocks.begin(), blocks.end(),
                                           [](const BlockFile& b) { return b.state == BlockFile::State::kRead; }));
}

}  // namespace varnel_sim
