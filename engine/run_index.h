// run_index.h — where each stock is listed in a complete catalogue, found without a scan.
//
// A stock's entry is built from the occurrences of code + "," in the catalogue, as a split
// at that probe finds them: exact bytes, left to right, at character starts. For a code
// without "," these are exactly the commas whose preceding comma-free run (the bytes since
// the comma before, or since the start) ends with the code at a character start of the
// run; a comma byte always restarts character stepping after it. The index keeps every
// distinct run once with the positions of the commas that end it, sorted by the run's
// reversed bytes, so the runs ending with a code (tails of longer codes included: "100"
// in "S100") are one contiguous range.
//
// The block code of an occurrence is what lies between the first "=" after it and the
// "\r\n" after that, both at character starts and both inside the piece up to the next
// occurrence. The index keeps the positions of every "=" and "\r\n" at a character start.
//
//   catalogue "S100,S200,=993001\r\nS200,=993002\r\n"
//   occurrences("S200")   -> 5, 19
//   occurrences("100")    -> 1
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/entry_table.h"
#include "engine/text_interner.h"
#include "text/text_toolkit.h"

namespace varnel {

class RunIndex {
 public:
  // Builds the index over `catalogue`, which must not change afterwards. Gives false,
  // building nothing, for a text with a zero byte (no catalogue holds one). Throws
  // std::bad_alloc, keeping nothing, when memory runs out.
  bool build(TextView catalogue);

  // The entry of `code` (which holds no ","), as the catalogue split builds it; written into
  // `entry`, cleared first. `found` is room for the work, kept by the caller across calls.
  // `parts` gets each block code's line and length, for EntryTable::intern.
  void build_entry(TextView catalogue, TextView code, Text& entry, std::vector<uint32_t>& found,
                   std::vector<BlockPart>& parts) const;

  size_t memory() const;

 private:
  // The commas (indexes into commas_) ending an occurrence of code + ",", in text order.
  void occurrences(TextView code, std::vector<uint32_t>& out) const;
  // The block code of the piece that starts after comma `comma` and ends at piece_end: its
  // line (the index of its "=") and length, and its bytes.
  BlockPart block_code(TextView catalogue, uint32_t comma, uint32_t piece_end, TextView& code) const;

  static constexpr uint32_t kNone = UINT32_MAX;
  struct Equals {
    uint32_t at;        // position of an "=" at a character start
    uint32_t line_end;  // position of the first "\r\n" at a character start after it, or kNone
    uint32_t copy;      // where the code between them is copied in copies_, or kNone
  };
  std::string copies_;  // short block codes, side by side: an entry is built without
                        // reading the catalogue, whose lines lie far apart
  TextInterner runs_;                  // each distinct comma-ended run
  std::vector<uint32_t> run_begin_;    // per run id: where its commas start in commas_
  std::vector<uint32_t> commas_;       // comma positions, grouped by run, ascending within
  std::vector<uint32_t> equals_after_comma_;  // per comma (as in commas_): the first "=" after it
  std::vector<uint32_t> by_reversed_;  // run ids in the order of their reversed bytes
  std::vector<uint64_t> sorted_keys_;  // per place of by_reversed_: the run's last 8 bytes, packed
  std::vector<Equals> equals_;         // every "=" in text order
};

// Whether position `at` of `text` is a character start of a scan that began at a position
// known to be one, `from` (at >= from): the run of bytes 0x80-0xFF right before it, counted
// back no further than `from`, has even length.
inline bool is_character_start(TextView text, size_t from, size_t at) {
  size_t high = 0;
  while (at > from + high && static_cast<unsigned char>(text[at - high - 1]) >= 0x80) ++high;
  return high % 2 == 0;
}

}  // namespace varnel
