// market.h — the simulator's own reading of the block files, to tell a user why a tally is
// what it is. The tallies themselves always come from the plug-in; this reading only
// explains them: which files are missing or malformed, which stocks no block lists, and
// where the gathering of blocks ends.
//
// The plug-in turns a block file into a member text: the bytes after the first four, each
// group of four zero bytes made a ",", cut at the first zero byte left. A member is found
// only where its code is followed by "," in that text.
//   "\4\0\0\0" "S100\0\0\0\0S200\0\0\0\0"  -> "S100,S200,"
//   "\4\0\0\0" "S100\0\0S200\0\0\0\0"      -> "S100"   (cut: neither member is found)
//
// The catalogue is every gathered block's member text, "=", its code and "\r\n", in the
// order the blocks were called. Gathering ends at the first block code already contained
// anywhere in the catalogue, so a code found inside an earlier member text or block code
// ends it early, and the blocks after it are never read.
//
// Every search of a text here is the text toolkit's (find_text: exact bytes, tried at
// character starts only), the one the plug-in is built on. The checks cost time linear in
// the catalogue: each finds its candidates in one pass (every "993" for block codes, every
// "," for stocks) and looks them up by code, and find_text confirms each candidate. The
// session's own checks over the whole market go through the Market instead, which holds
// each distinct member once, so that they look at 27,500 codes rather than 426,000
// listings at 3,000 blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text_interner.h"
#include "input/block_file.h"

namespace varnel_sim {

// The member text the plug-in builds from a block file's bytes.
std::string member_text(std::string_view file_bytes);

// One thing in a block file that would surprise a user.
struct Finding {
  std::string block;   // block code, or a file name that is no block code
  std::string kind;    // stable name: "header-only", "no-members", "cut", "unterminated", "duplicate",
                       // "comma", "equals", "high-bytes", "text", "eof-mark", "not-993",
                       // "ends-gathering", "case"
  std::string detail;  // one sentence for a person
};

// Every finding about one block file that was read.
std::vector<Finding> check_block_file(const BlockFile& file);

struct Gathering {
  std::string catalogue;     // as the plug-in holds it at completion
  size_t gathered = 0;       // blocks read, from the start of the list
  std::string ended_by;      // the block code that ended gathering early, or ""
  std::string found_in;      // where it was found: "the member text of 993001" / "the code 9930010"
  // Where each gathered block's member text lies in the catalogue: start, length.
  std::vector<std::pair<size_t, size_t>> texts;
  std::string_view text_of(size_t block) const {
    return std::string_view(catalogue).substr(texts[block].first, texts[block].second);
  }
};

// Gathering over `blocks` in list order, then the first again, as a session calls them.
Gathering simulate_gathering(const std::vector<BlockFile>& blocks);

// The finding for an early end of gathering (none when gathering read every block).
std::vector<Finding> gathering_findings(const Gathering& gathering, const std::vector<BlockFile>& blocks);

// Which of a set of codes the plug-in finds in a text (code + "," at a character start,
// letter case folded when asked). Made once for the codes, it scans each text in one pass.
class CodeFinder {
 public:
  CodeFinder(const std::vector<std::string>& codes, bool ignore_case);
  // Sets found[i] for each code i found in `text` (true when any was newly found); with no
  // `found`, only whether any code is in `text`.
  bool scan(const std::string& text, std::vector<bool>* found) const;

 private:
  const std::vector<std::string>& codes_;
  bool ignore_case_;
  varnel::TextInterner keys_;       // the codes, folded when case is ignored
  std::vector<uint32_t> first_;     // per key: the first code with it
  std::vector<uint32_t> next_;      // per code: the next code with the same key, or kNone
  std::vector<size_t> lengths_;     // of the keys, ascending
};

// Stocks the plug-in finds in no block of the catalogue; `case_only` counts those of them
// that would be found if letter case were ignored.
struct UnlistedStocks {
  std::vector<std::string> codes;
  int case_only = 0;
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

// The blocks as the plug-in gathered them, in list order, and the market they make up:
// every distinct member code once, numbered in the order met. The checks that ask which
// codes some block lists look at each distinct member once rather than at each of its
// listings, and at the few runs of the catalogue that take in a line's end. Blocks after
// an early end of gathering, and blocks without a file, have size 0.
class Market {
 public:
  Market(const std::vector<BlockFile>& blocks, const Gathering& gathering);
  // The first `count` blocks from their own member texts, without a catalogue.
  Market(const std::vector<BlockFile>& blocks, size_t count);
  const std::vector<int64_t>& sizes() const { return sizes_; }  // one per block of the list
  int64_t stocks() const { return static_cast<int64_t>(members_.size()); }  // N: distinct member codes
  // K: how many of the distinct `stocks` the plug-in finds in some gathered block, as the
  // member itself or as its tail ("600105" in "SH600105").
  int64_t selected(const std::vector<std::string>& stocks) const;
  // Per code: whether the plug-in finds it in the catalogue (code + "," at a character
  // start), letter case folded when asked: a member's tail, or a run that a line's end
  // splits ("993001\r\nS1" in "...=993001\r\nS1,").
  std::vector<bool> listed(const std::vector<std::string>& codes, bool ignore_case) const;
  // As find_unlisted_stocks over the catalogue.
  UnlistedStocks unlisted(const std::vector<std::string>& stocks) const;
  // The distinct `stocks` that no member is, but that some member ends with, in the order given.
  std::vector<TailOnly> tail_only(const std::vector<std::string>& stocks) const;
  // As find_case_variants over the blocks this market was made of (`blocks`, the same list).
  std::vector<CaseVariant> case_variants(const std::vector<BlockFile>& blocks, const std::vector<std::string>& stocks) const;

 private:
  void add_block(size_t block, std::string_view text);

  std::vector<int64_t> sizes_;
  varnel::TextInterner members_;        // the distinct member codes, numbered in their first order
  std::vector<uint32_t> first_block_;   // per member: the block that listed it first
  std::vector<size_t> last_block_;      // per member: the block that met it last, while adding
  std::vector<std::string> across_;     // the catalogue's comma-ended runs that take in a line's end
};

// The unlisted stocks by one search of the catalogue itself.
UnlistedStocks find_unlisted_stocks(const std::string& catalogue, const std::vector<std::string>& stocks);

// Members of the first `gathered` blocks that differ from one of `stocks` only in case.
std::vector<CaseVariant> find_case_variants(const std::vector<BlockFile>& blocks, size_t gathered,
                                            const std::vector<std::string>& stocks);
// Members that differ from a member met before, in any block, only in case.
std::vector<CaseVariant> find_member_case_variants(const std::vector<BlockFile>& blocks);

// The members of `block` whose code ends with `stock`, the ones the plug-in's search finds
// for that stock ("100" is found as the tail of "S100").
std::vector<std::string> matching_members(const BlockFile& block, const std::string& stock);

// A block that lists a stock looked up with --stock, and the members that match it.
struct StockMatch {
  std::string stock;
  std::string block;
  std::vector<std::string> members;  // exact code first if present; others are tail matches
};

}  // namespace varnel_sim
