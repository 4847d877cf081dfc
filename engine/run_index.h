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
  static constexpr uint32_t kNone = UINT32_MAX;
  // Marks a run, in Run::commas_end, whose bytes must be read to tell a character start:
  // it holds a byte 0x80-0xFF.
  static constexpr uint32_t kHighBytes = 0x80000000u;
  // A block code of up to kInlineCode bytes is held in its "="'s place itself; a longer
  // one, up to 32 bytes, is copied into copies_.
  static constexpr uint32_t kInlineCode = 8;
  // Every kSampleStride-th key of sorted_runs_ is sampled.
  static constexpr size_t kSampleStride = 8;

  // A distinct run's key and where its commas are, side by side: a lookup reads one place.
  struct Run {
    uint64_t key;           // the run's last 8 bytes read backwards, packed
    uint32_t commas_begin;  // in commas_
    uint32_t commas_end;    // | kHighBytes
  };
  // A comma that ends a run, beside the first "=" after it: the two are read together.
  struct Comma {
    uint32_t at;
    uint32_t equals;  // index into equals_; equals_.size() when none follows
  };
  struct Equals {
    uint32_t at;        // position of an "=" at a character start
    uint32_t line_end;  // position of the first "\r\n" at a character start after it, or kNone
    // The code between them: its bytes, when it fits; otherwise where it is copied in
    // copies_ (a uint32_t, kNone when not copied).
    char code[kInlineCode];
  };

  // The first place of sorted_runs_ whose key is >= key (or > key when `after`).
  size_t key_bound(uint64_t key, bool after) const;
  // The commas (indexes into commas_) ending an occurrence of code + ",", in text order.
  void occurrences(TextView code, std::vector<uint32_t>& out) const;
  // The block code of the piece that starts after comma `at` (an index into commas_) and
  // ends at piece_end: its line (the index of its "=") and length, and its bytes.
  BlockPart block_code(TextView catalogue, uint32_t at, uint32_t piece_end, TextView& code) const;

  TextInterner runs_;               // each distinct comma-ended run, by id in the order found
  std::vector<Run> sorted_runs_;    // in the order of the runs' reversed bytes
  std::vector<uint32_t> found_id_;  // per place of sorted_runs_: the run's id
  // The sampled keys: a search runs over these, small enough to stay in the cache, and ends
  // in one group of sorted_runs_, instead of reading all of them.
  std::vector<uint64_t> key_samples_;
  std::vector<Comma> commas_;       // grouped by run id, ascending within
  std::vector<Equals> equals_;      // every "=" in text order
  std::string copies_;              // longer block codes, side by side: an entry is built
                                    // without reading the catalogue, whose lines lie far apart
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
