// entry_table.h — the slot entries the engine has built, each stored once under an id, with
// the block keys a query counts.
//
// A query for a block code counts the places in a slot text where the code, letters
// folded, is followed by "," at a character start. For a code without "," or ";" every
// such place lies in a run of bytes between separators ("," or ";") that is followed by
// ",", and the code is the run's suffix from one of the run's character starts (a run
// starts after a separator, where character stepping always restarts). So each entry
// keeps, for every comma-followed run, every folded suffix from a character start that
// begins with "993" (the only suffixes a block code can be): its block keys. A query is
// then one key lookup and a count per slot.
//
//   entry "993001,993002,S200;"  -> keys "993001", "993002"
//   entry "x993001,S1;"          -> key  "993001" (a tail of a longer code matches too)
//   entry "993\xB0" "993,S1;"    -> key  "993\xB0" "993" only: the second "993" starts on a
//                                   second byte
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/block_code.h"
#include "engine/text_interner.h"
#include "text/characters.h"

namespace varnel {

// One block code of an entry built from the run index: the catalogue line it comes from
// (kNone for an empty code) and its length in the entry.
struct BlockPart {
  uint32_t line;
  uint32_t length;
};

class EntryTable {
 public:
  // The id of `entry`, adding it with its keys when new. Throws std::bad_alloc with the
  // table unchanged as far as any id it gave out is concerned.
  uint32_t intern(std::string_view entry);
  // The same for an entry made of block codes, each followed by ",", and then a stock code
  // without "," (which holds no key): `parts` names each block code's catalogue line, and
  // the keys of a line, the same in every entry that holds it, are found once and kept.
  uint32_t intern(std::string_view entry, const std::vector<BlockPart>& parts);
  std::string_view text(uint32_t id) const { return entries_.at(id); }
  uint32_t size() const { return entries_.size(); }

  // The entry's block keys, with repeats: a key counts once per run it stands for.
  const uint32_t* keys_begin(uint32_t id) const { return keys_.data() + (id == 0 ? 0 : key_ends_[id - 1]); }
  const uint32_t* keys_end(uint32_t id) const { return keys_.data() + key_ends_[id]; }
  // One more than the largest key id the entry holds; 0 when it holds none.
  uint32_t key_bound(uint32_t id) const;

  // Whether key_of answers for `code`: a block code without "," or ";". Any other code may
  // stand in a slot text where no key is kept for it.
  static bool answers(std::string_view code) {
    return is_block_code(code) && code.find_first_of(",;") == std::string_view::npos;
  }
  // The key id of a block code (letters folded), or kNone when no entry holds it; only when
  // answers(code). Allocates only for a code of over 256 bytes.
  uint32_t key_of(std::string_view code) const;

  size_t memory() const;

 private:
  TextInterner entries_;
  std::vector<uint32_t> key_ends_;  // per entry: where its keys end in keys_
  std::vector<uint32_t> keys_;
  TextInterner key_names_;          // folded
  std::vector<uint32_t> scratch_keys_;  // room for intern's work, kept across calls
  std::string scratch_folded_;
  // Per catalogue line: where its keys start in line_keys_ and how many; kNone: not found
  // yet. A line's keys are the same in every entry: found once, a new entry from the run
  // index is keyed without reading its block codes' bytes. It pays: without it the cold
  // collect pass at market W took 7.7 ms instead of about 5 (engine_bench BM_ColdRefresh,
  // collect_ms, interleaved runs with and without).
  std::vector<std::pair<uint32_t, uint32_t>> keys_of_line_;
  std::vector<uint32_t> line_keys_;

  // Appends the keys of `text` (runs that end with a comma) to scratch_keys_.
  void add_keys(std::string_view text);
  // Adds a new entry with the keys in scratch_keys_.
  uint32_t add_entry(std::string_view entry, uint32_t h);
};

// Calls found(suffix_begin, run_end) for every block key of `entry`: each comma-followed
// run's suffix from a character start that is a block code. Positions are into entry.
template <class Found>
void for_each_block_key(std::string_view entry, Found found) {
  size_t run = 0;
  for (size_t i = 0; i < entry.size(); ++i) {
    const char c = entry[i];
    if (c != ',' && c != ';') continue;
    if (c == ',') {
      // Character starts of the run, stepping from its start.
      for (size_t j = run; j < i; j += character_length(entry[j])) {
        if (is_block_code(entry.substr(j, i - j))) found(j, i);
      }
    }
    run = i + 1;
  }
}

}  // namespace varnel
