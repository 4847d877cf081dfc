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
//   - While every entry filed since the slot was last empty holds one ";" (its last byte),
//     the slot is kept as a sequence of entry ids: whole-entry occurrences of an entry are
//     then the members equal to it, each entry is held at most once, and a filing costs the
//     entries it drops plus one. Filing an entry with an inner ";" turns the slot into a
//     plain text, filed by file_entry_by_scan, until it is next cleared.
//   - A query for a block code without "," or ";" (EntryTable::answers) is one lookup in
//     the slot's key counts; any other code, and every query of a plain slot, is counted by
//     count_block_by_scan of the text.
//   - With EnginePaths::scan_only the slot is always a plain text.
//   - scans() counts the answers each scan gave, over the slot's whole life.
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

  // Text empty, stamp 0. Keeps the room it had, so that a slot that expires and fills again
  // allocates nothing new.
  void clear() noexcept;

  // Filing in two steps, so that a call can grow and expire slots between them and still
  // fail without effect: prepare_filing does all that may fail to allocate (for the slot
  // as it will be after a clear, when `cleared_first`), and file_prepared, which cannot
  // fail, files the entry and sets the stamp. Nothing visible changes in between.
  void prepare_filing(const EntryRef& entry, const EntryTable& entries, bool cleared_first, EnginePaths paths);
  void file_prepared(const EntryRef& entry, const EntryTable& entries, int32_t now) noexcept;

  // How many entries name the block: occurrences of code + "," in the slot text, letters
  // folded, overlapping. Allocates (and may throw) only when it scans.
  int32_t count_block(TextView code, const EntryTable& entries) const;

  const ScanCounts& scans() const { return scans_; }

 private:
  struct Body;
  // Whether count_block answers from the key counts.
  bool counts_by_key(TextView code) const;

  std::unique_ptr<Body> body_;  // nullptr: never filed
  int32_t stamp_ = 0;
  mutable ScanCounts scans_;
};

}  // namespace varnel
