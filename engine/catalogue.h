// catalogue.h — every block's member list, gathered from the block files, and the slot
// entry each stock gets from it.
//
// While gathering, each block call appends one line "members=code\r\n" to the pending
// catalogue, until a block code already contained in it completes the catalogue, which is
// then the pending text, unchanged for the life of the module.
//
//   Catalogue c;
//   c.append_line("S100,S200,", "993001");   // pending "S100,S200,=993001\r\n"
//   c.contains("993001");                    // true: the call that completes it
//   c.complete_gathering();
//   c.entry_for("S200").text;                // "993001,S200;"
//
// Contracts of the fast paths (each answers exactly as its scan, which stays the reference):
//   - contains(): where GatherIndex::answers (a block code without ",", "=", "\r" or "\n",
//     of at most 64 bytes, while the index has not given up), from the gathering index;
//     otherwise by contains_by_scan of the pending text.
//   - entry_for(): where RunIndex::answers (a stock code without ",", once the index is
//     built), from the run index built at completion; otherwise, and for every code when
//     the index was not built (its build over the budget, index_budget(), or out of
//     memory), by build_entry_by_scan. Either way the entry is kept in the
//     entry table while a slot holds it, and a while after (entry_table.h), and built again
//     only once it has been dropped.
//   - With EnginePaths::scan_only nothing is indexed or kept: every answer is a scan.
//   - scans() counts the answers each scan gave.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/engine_paths.h"
#include "engine/entry_table.h"
#include "engine/gather_index.h"
#include "engine/run_index.h"
#include "engine/scan_counts.h"
#include "text/text_toolkit.h"

namespace varnel {

// A block file's bytes as a member text: the first four bytes dropped, every four zero
// bytes in a row made one ",", cut at the first zero byte left.
//   "hdr!" "A" 0000 "B" 0000  -> "A,B,"
Text member_text(TextView file_bytes);

// The slot entry of the stock `code` over `catalogue` by the literal scan: for each
// occurrence of code + "," (exact bytes, left to right, no overlap) the block code of the
// text after it (between the next "=" and "\r\n" before the following occurrence), each
// followed by ",", then the code and ";". Written into `entry`, which is cleared first.
// Gives false, leaving entry empty, when the catalogue is empty (there is nothing to file).
//   catalogue "S100,S200,=993001\r\nS200,=993002\r\n", code "S200" -> "993001,993002,S200;"
bool build_entry_by_scan(TextView catalogue, TextView code, Text& entry);

// Whether `pending` contains `code` at a character start, by the literal scan.
bool contains_by_scan(TextView pending, TextView code);

// An entry as the engine files it: its id in the entry table (kNone when it is not in one,
// on the scan-only paths) and its bytes, valid until the catalogue builds another entry.
struct EntryRef {
  uint32_t id = kNone;
  TextView text;
};

class Catalogue {
 public:
  // The run index is built when its build holds, at its peak, at most this many times the
  // catalogue's bytes, or kSmallestIndexBudget when that is more. A market's index takes
  // about its catalogue's size, and its build at most one and a half times (each member
  // listed in several blocks); the rest leaves room for short member codes, and the
  // smallest budget for catalogues of up to a few MB whose members are all different, whose
  // build takes up to about 16 times their size. A 32-bit host is never asked for more.
  static constexpr size_t kIndexBudgetPerByte = 4;
  static constexpr size_t kSmallestIndexBudget = size_t{32} << 20;
  // The bytes the run index's build may hold, for a catalogue of `size` bytes.
  size_t index_budget(size_t size) const {
    return budget_for_testing_ != 0 ? budget_for_testing_ : std::max(kSmallestIndexBudget, kIndexBudgetPerByte * size);
  }

  explicit Catalogue(EnginePaths paths = EnginePaths::indexed) : paths_(paths) {}
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  bool complete() const { return complete_; }
  // The complete catalogue; "" while gathering.
  TextView text() const { return complete_ ? TextView(pending_) : TextView(); }
  TextView pending() const { return pending_; }

  // Gathering. Whether the pending catalogue contains `code` at a character start.
  bool contains(TextView code) const;
  // Appends "members=code\r\n". Either appends or throws std::bad_alloc with nothing changed.
  void append_line(TextView members, TextView code);
  // The catalogue becomes the pending text. Builds the run index; when that runs out of
  // memory the catalogue completes all the same and entries are built by scan.
  void complete_gathering() noexcept;

  // Complete. The entry of the stock `code`. May throw std::bad_alloc, changing nothing that
  // any answer depends on.
  EntryRef entry_for(TextView code);
  // The entries kept, which slots hold and release.
  EntryTable& entries() { return entries_; }
  const EntryTable& entries() const { return entries_; }
  // Whether entries come from the run index (false: by scan), and what its build gave.
  bool indexed() const { return run_index_.built(); }
  IndexBuild index_build() const { return index_build_; }
  // Testing hook: the run index's budget in bytes, whatever the catalogue's size (0: as
  // above), so that a test can make a build go over it.
  void set_index_budget(size_t bytes) { budget_for_testing_ = bytes; }
  const ScanCounts& scans() const { return scans_; }

  size_t index_memory() const;

 private:
  const EnginePaths paths_;
  Text pending_;  // the pending catalogue, and once complete the catalogue too
  bool complete_ = false;
  GatherIndex gather_index_;
  RunIndex run_index_;
  IndexBuild index_build_ = IndexBuild::not_tried;
  size_t budget_for_testing_ = 0;
  EntryTable entries_;
  Text scratch_;                         // the entry being built
  std::vector<uint32_t> scratch_commas_; // and the occurrences it is built from
  std::vector<BlockPart> scratch_parts_; // and its block codes' lines
  mutable ScanCounts scans_;
};

}  // namespace varnel
