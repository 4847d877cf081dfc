// gather_index.h — the completion test of gathering without a scan of the pending catalogue.
//
// Gathering completes at the first block code already contained in the pending catalogue:
// at a character start, exact bytes. A code without ",", "=", "\r" or "\n" can only lie
// inside one token, a run of bytes between those separators, and a block code begins with
// "993". So the index keeps, for every character start of a token where "993" begins,
// every prefix of the token's rest from there; a code is contained exactly when it is one
// of them. Tokens start after a separator, where character stepping restarts, so a line's
// tokens are indexed when the line is appended.
//
//   pending "S1,=9930010\r\n":  "993", "9930", "99300", "993001", "9930010" are contained;
//                               "993002" and "9930010\r" are not (the latter: scan)
//
// Codes longer than 64 bytes are left to the scan, so a long token costs at most 62
// prefixes per "993" in it. A pathological catalogue (long tokens full of "993") could make
// the prefixes many; past a budget (one per 16 bytes of pending text, and 4,096) the index
// gives up, and the caller scans from then on.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/open_table.h"
#include "text/text_toolkit.h"

namespace varnel {

class GatherIndex {
 public:
  static constexpr size_t kLongestCode = 64;

  // Whether contains() answers for this code: the index is in use, and the code begins
  // with "993", holds no separator and is at most kLongestCode bytes long.
  bool answers(TextView code) const;
  // Whether `code` is contained in `pending` at a character start; only when answers(code).
  bool contains(TextView pending, TextView code) const;
  // Indexes the line appended at `line_begin` of `pending`. On running out of memory or
  // over the budget, the index gives itself up (answers() is false from then on) instead
  // of failing.
  void add_line(TextView pending, size_t line_begin) noexcept;
  // Gives the index up and frees it.
  void give_up() noexcept;

  size_t memory() const { return table_.memory(); }

 private:
  // A prefix of the pending catalogue: its bytes are pending.substr(begin, length).
  struct Cell {
    uint32_t hash;
    uint32_t begin;
    uint32_t length;  // 0: empty (a prefix has 3 bytes or more)
    bool empty() const { return length == 0; }
  };
  // Adds every prefix of the token's rest from `begin`, three bytes or more. False, part
  // done, when the prefixes would pass the budget.
  bool add_prefixes(TextView pending, size_t begin);

  OpenTable<Cell> table_;
  bool given_up_ = false;
};

}  // namespace varnel
