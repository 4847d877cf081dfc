// market.h — the market as the plug-in gathered it: the one model of the block files that
// every check, warning, finding and statistic of the simulator is drawn from. The tallies
// themselves always come from the plug-in; this model only explains them.
//
// It holds the plug-in's rules once:
//   - what the gathering reads: the blocks of the list up to the code that ends it early
//     (gathering.h), each by its member text (block_check.h); blocks after that end, and
//     blocks without a file, have no members;
//   - what a stock is found as: code + "," at a character start of the catalogue, so the
//     member itself or a member's tail that begins a character ("600105" in "SH600105",
//     not "1" behind the lead byte of "\xB01"), or a run that a line's end splits;
//   - that a block code is never filed in collect mode: a member that is a block code
//     counts for no selection, so it is in no block's size and not among the market's
//     stocks, and a block code among the stocks is never drawn.
//
// Every distinct member code is held once, numbered in the order met, with the blocks
// that list it: the checks that ask which codes some block lists look at each distinct
// member once (27,500 codes rather than 426,000 listings at 3,000 blocks), and at the few
// runs of the catalogue that take in a line's end.
//
//   const Market market(in.blocks, simulate_gathering(in.blocks));
//   market.unlisted({"SH600105", "sh600106"});   // the stocks no block lists, and a case hint
//   market.first_found({"S1", "S2"});            // per block: which of them it counts
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diagnosis/block_check.h"
#include "diagnosis/finding.h"
#include "diagnosis/gathering.h"
#include "engine/text_interner.h"
#include "input/block_file.h"

namespace varnel_sim {

// Stocks the plug-in finds in no block; `case_only` counts those of them that would be
// found if letter case were ignored, and `in_other_case` says which.
struct UnlistedStocks {
  std::vector<std::string> codes;
  int case_only = 0;
  std::vector<bool> in_other_case = {};  // per code
};

// A member spelled like a stock (or like a member of another block) but for letter case:
// the plug-in tells them apart, so a block that lists it does not count the stock.
struct CaseVariant {
  std::string code;    // the stock, or the first spelling met ("SH600001 (in "993001")")
  std::string member;  // the other spelling
  std::string block;   // the block that lists `member`
};

// A stock that the plug-in finds only as the end of longer member codes ("1" in "000001"),
// with the first such member: a sign that a spreadsheet dropped its leading zeros.
struct TailOnly {
  std::string code;
  std::string member;
};

// A block that lists a stock looked up with --stock, and the members that match it.
struct StockMatch {
  std::string stock;
  std::string block;
  std::vector<std::string> members;  // in the file's order: the code itself, or members it ends
};

class Market {
 public:
  // `blocks` must outlive the market.
  Market(const std::vector<BlockFile>& blocks, const Gathering& gathering);
  Market(const Market&) = delete;
  Market& operator=(const Market&) = delete;

  const std::vector<BlockFile>& blocks() const { return blocks_; }
  // How many blocks, from the start of the list, the plug-in gathered.
  size_t gathered() const { return gathered_; }

  // What each block file's bytes would surprise a user with (check_block_file), found once.
  const std::vector<Finding>& file_findings(size_t block) const { return file_findings_[block]; }
  // Read, and every finding of it clean: the plug-in finds every member it lists.
  bool reads_as_listed(size_t block) const;
  // Whether the member text of a file that was read holds anything.
  bool has_member_text(size_t block) const { return has_text_[block]; }
  // What the block list's order does to the gathering (gathering_findings), found once.
  const std::vector<Finding>& order_findings() const { return order_findings_; }

  // Per block of the list: its distinct members that a selection can hold (no block code).
  const std::vector<int64_t>& sizes() const { return sizes_; }
  // N: the distinct members of the gathered blocks that a selection can hold.
  int64_t stocks() const { return countable_; }
  // K: how many of the distinct `stocks` (block codes left out) the plug-in finds in some
  // gathered block, as such a member itself or as its tail ("600105" in "SH600105").
  int64_t selected(const std::vector<std::string>& stocks) const;

  // Per code: whether the plug-in finds it in the catalogue (code + "," at a character
  // start), letter case folded when asked.
  std::vector<bool> listed(const std::vector<std::string>& codes, bool ignore_case) const;
  // The stocks listed nowhere, in the order given, and how many of them a letter case finds.
  UnlistedStocks unlisted(const std::vector<std::string>& stocks) const;
  // The distinct `stocks` that no member is, but that some member ends with, in the order given.
  std::vector<TailOnly> tail_only(const std::vector<std::string>& stocks) const;
  // Members that differ from one of `stocks` only in letter case, each at the block that
  // lists it first.
  std::vector<CaseVariant> case_variants(const std::vector<std::string>& stocks) const;
  // Members that differ from a member met before, in any block, only in letter case.
  std::vector<CaseVariant> member_case_variants() const;

  // Per block of `blocks` (places in the list): the first of `codes` (by place) that some
  // member of it is found as, or varnel::kNone: the blocks whose tally a pass over `codes`
  // must raise. Only the members of those blocks are looked at.
  std::vector<uint32_t> first_found(const std::vector<std::string>& codes, const std::vector<size_t>& blocks) const;
  // The members of `block` that `code` is found as, in the file's order.
  std::vector<std::string> members_found_as(size_t block, const std::string& code) const;

 private:
  void add_block(size_t block, std::string_view text, std::vector<uint32_t>& last_block);

  const std::vector<BlockFile>& blocks_;
  size_t gathered_ = 0;
  std::vector<std::vector<Finding>> file_findings_;
  std::vector<Finding> order_findings_;
  std::vector<bool> has_text_;
  std::vector<int64_t> sizes_;
  int64_t countable_ = 0;
  varnel::TextInterner members_;        // the distinct member codes, numbered in their first order
  std::vector<bool> block_code_;        // per member: a block code, which no selection holds
  std::vector<uint32_t> first_block_;   // per member: the block that listed it first
  std::vector<uint32_t> listing_from_;  // per block, and one more: where its members begin in listings_
  std::vector<uint32_t> listings_;      // each block's distinct members, in the file's order
  std::vector<std::string> across_;     // the catalogue's comma-ended runs that take in a line's end
};

}  // namespace varnel_sim
