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
//   occurrences("S200")   -> the commas at 9 and 23
//   occurrences("100")    -> the comma at 4
//
// The arrays, for that catalogue (runs numbered in the order found):
//
//   runs_          0 "S100"   1 "S200"   2 "=993001\r\nS200"           (a TextArena)
//   sorted_runs_   by sort key: the run's last 8 bytes read backwards, packed
//                  +----------------+--------------------+------------------+
//                  | sort_key (u64) | commas_begin (u32) | commas_end (u32) |  16 bytes
//                  +----------------+--------------------+------------------+
//                  [0] "S100" commas 0..1   [1] "S200" 1..2   [2] "=993001\r\nS200" 2..3
//   run_of_sorted_ per place of sorted_runs_: the run's id in runs_    0, 1, 2
//   commas_        grouped by run id, in text order within each run
//                  +---------+-------------------------------+
//                  | at (u32)| equals (u32): first "=" after |  8 bytes
//                  +---------+-------------------------------+
//                  {4, 0} {9, 0} {23, 1}
//   equals_        every "=" at a character start, in text order
//                  +---------+------------------------------------+--------------------+
//                  | at (u32)| line_end (u32): first "\r\n" after | code: up to 8 bytes |  16 bytes
//                  +---------+------------------------------------+--------------------+
//                  {10, 17, "993001"} {24, 31, "993002"}
//
// The build keeps to a budget of bytes, held at its peak (temporaries included, the index
// it leaves too), given by the caller: before each step allocates, it works out what the
// step will hold with what is held already, and stops short, holding nothing, when that
// is over the budget. So a catalogue of any size is indexed where its index fits, and a
// host's address space is never spent on one that does not.
//
// Positions and counts are 32-bit: up to 2^31 commas and 4 GB of catalogue, more than a
// 32-bit process can hold.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/entry_table.h"
#include "engine/text_interner.h"
#include "text/text_toolkit.h"

namespace varnel {

// What a build gave; the catalogue keeps it (Catalogue::index_build).
enum class IndexBuild {
  not_tried,      // the catalogue's, before it completes, or on the scan-only paths
  built,
  over_budget,    // its peak would pass the budget: nothing built
  not_indexable,  // a zero byte (no catalogue holds one), or 2^31 commas or more
  out_of_memory,  // the catalogue's, when the build ran out of memory within its budget
};

class RunIndex {
 public:
  // Builds the index over `catalogue`, which must not change afterwards, holding at most
  // `budget` bytes at any time. Throws std::bad_alloc, keeping nothing, when memory runs
  // out within the budget.
  IndexBuild build(TextView catalogue, size_t budget);
  bool built() const { return built_; }

  // Whether build_entry answers for `code`: the index is built and the code holds no ",".
  bool answers(TextView code) const { return built_ && code.find(',') == TextView::npos; }

  // The entry of `code`, as the catalogue split builds it; only when answers(code). Written
  // into `entry`, cleared first. `found` is room for the work, kept by the caller across
  // calls. `parts` gets each block code's line and length, for EntryTable::intern.
  void build_entry(TextView catalogue, TextView code, Text& entry, std::vector<uint32_t>& found,
                   std::vector<BlockPart>& parts) const;

  size_t memory() const;

 private:
  static constexpr uint32_t kMaxCommas = 0x80000000u;  // a catalogue with more is not indexed

  struct Run {
    uint64_t sort_key;      // the run's last 8 bytes read backwards, packed
    uint32_t commas_begin;  // its commas in commas_
    uint32_t commas_end;    // and where they end
  };
  struct Comma {
    uint32_t at;      // the comma's position
    uint32_t equals;  // the first "=" after it, in equals_; kNone when none
  };
  struct Equals {
    uint32_t at;        // the "="'s position
    uint32_t line_end;  // the first "\r\n" at a character start after it, or kNone
    // The block code between them, when it has at most 8 bytes: an entry's block codes
    // are then copied from here, beside the record, and the catalogue's lines, which lie
    // far apart, are not read. Buys 8% of the cold refresh at W x 4 through the DLL
    // (docs/engine_tour.md, "What the speed-ups buy").
    char code[8];
  };
  // A lookup reads one Run for both a run's key and its commas, one Comma for both a comma
  // and its "=", and one Equals for both a block code's bounds and its bytes: the sizes are
  // what the arrays' memory and cache use are counted by.
  static_assert(sizeof(Run) == 16, "a run's sort key beside its commas");
  static_assert(sizeof(Comma) == 8, "two 32-bit fields");
  static_assert(sizeof(Equals) == 16, "two 32-bit fields and a short code's bytes");

  // The build's steps, in order; each fills the arrays named.
  // 1. runs_, and per comma in text order the id of the run it ends (room for every comma
  //    made by the caller). False, stopping short, when the runs would take the bytes held
  //    past `budget`, `held` of them held already.
  bool find_runs(TextView catalogue, std::vector<uint32_t>& run_of_comma, size_t held, size_t budget);
  // 2. equals_, from the positions of every "=" and "\r" (`equals` and `returns` bytes of
  //    them in the catalogue).
  void mark_equals(TextView catalogue, size_t equals, size_t returns);
  // 3. sorted_runs_ (their keys) and run_of_sorted_.
  void sort_runs();
  // 4. commas_, and each sorted run's range of them.
  void group_commas(TextView catalogue, const std::vector<uint32_t>& run_of_comma);

  // The first place of sorted_runs_ whose sort key is >= key.
  size_t first_sorted_at_or_after(uint64_t key) const;
  // The commas (indexes into commas_) ending an occurrence of code + ",", in text order.
  void occurrences(TextView code, std::vector<uint32_t>& out) const;
  // The block code of the piece that starts after comma `at` (an index into commas_) and
  // ends at piece_end: its line (the index of its "=") and length, and its bytes.
  BlockPart block_code(TextView catalogue, uint32_t at, uint32_t piece_end, TextView& code) const;

  bool built_ = false;
  TextArena runs_;                      // each distinct comma-ended run, by id in the order found
  std::vector<Run> sorted_runs_;        // in the order of the runs' reversed bytes
  std::vector<uint32_t> run_of_sorted_; // per place of sorted_runs_: the run's id
  std::vector<Comma> commas_;
  std::vector<Equals> equals_;
};

}  // namespace varnel
