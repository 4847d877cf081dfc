// slot.h — one accumulator slot: the entries filed into it, its stamp, and per block key
// how many of its entries hold it.
//
// The slot text is the slot's entries one after another. Filing an entry looks for it only
// as a whole entry (at the start of the text or right after a ";"):
//   not found                -> the entry is appended
//   found, not at the end    -> everything through its last occurrence is dropped, then
//                               the entry is appended       (A B C, file A -> B C A)
//   at the end, once         -> unchanged
//   at the end, more often   -> everything through the second-to-last occurrence dropped
//
// Contracts of the fast paths (each answers exactly as its scan, which stays the reference):
//   - While every entry filed since the slot was made holds one ";" (its last byte), the
//     slot is kept as a sequence of entry ids: whole-entry occurrences of an entry are then
//     the members equal to it, each entry is held at most once, and a filing costs the
//     entries it drops plus one. Filing an entry with an inner ";" turns the slot into a
//     plain text, filed by file_entry_by_scan, for the rest of its life.
//   - A query for a block code without "," or ";" (EntryTable::answers) is one lookup in
//     the slot's key counts; any other code, and every query of a plain slot, is counted by
//     count_block_by_scan of the text.
//   - With EnginePaths::scan_only the slot is always a plain text.
//   - Each answer a scan gives is counted in the ScanCounts the caller passes.
//
// Memory follows what the slot holds: its entry ids, a map from each held entry to its
// place and one from each key its entries hold to their count, each sized by what it
// holds (IdMap). A slot is made when it is first filed and destroyed when it is cleared
// (SlotStore), so an empty slot costs nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/catalogue.h"
#include "engine/engine_paths.h"
#include "engine/entry_table.h"
#include "engine/scan_counts.h"
#include "text/text_toolkit.h"

namespace varnel {

// Files `entry` into a plain slot text by the literal scan, with the outcomes above.
// Either completes or, on allocation failure, throws with the slot text unchanged.
void file_entry_by_scan(Text& slot, TextView entry);

// How many entries of a slot text name the block: occurrences of code + "," in it, letters
// folded, overlapping, by the literal scan.
int32_t count_block_by_scan(TextView slot, TextView code);

class Slot {
 public:
  Slot() noexcept;
  ~Slot();
  Slot(Slot&&) noexcept;
  Slot& operator=(Slot&&) noexcept;

  int32_t stamp() const { return stamp_; }
  bool empty() const;
  // The slot text.
  Text text(const EntryTable& entries) const;

  // Text empty, stamp 0: the entries it held are released and its memory is freed.
  void clear(EntryTable& entries) noexcept;

  // Filing in two steps, so that a call can change other state between them and still fail
  // without effect: prepare_filing does all that may fail to allocate, and file_prepared,
  // which cannot fail, files the entry, holding and releasing entries as the slot takes
  // and drops them, and sets the stamp. Nothing visible changes in between.
  void prepare_filing(const EntryRef& entry, const EntryTable& entries, EnginePaths paths);
  void file_prepared(const EntryRef& entry, EntryTable& entries, int32_t now, ScanCounts& scans) noexcept;

  // Files the stock `code` when it is the stock of the slot's oldest entry and the slot has
  // room to move it to the end without allocating: a list filed again in the same order
  // then costs no lookup of the code and changes no count. Gives false, changing nothing,
  // otherwise (then the entry is to be filed in the two steps above).
  bool refile_oldest(TextView code, EntryTable& entries, int32_t now) noexcept;

  // How many entries name the block: occurrences of code + "," in the slot text, letters
  // folded, overlapping. Allocates (and may throw) only when it scans.
  int32_t count_block(TextView code, const EntryTable& entries, ScanCounts& scans) const;

  // Bytes the slot holds, capacity included.
  size_t memory() const;

 private:
  struct Body;

  std::unique_ptr<Body> body_;  // nullptr: never filed
  int32_t stamp_ = 0;
};

}  // namespace varnel
