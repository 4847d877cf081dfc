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

#include "engine/text_interner.h"

namespace varnel {

// One block code of an entry built from the run index: the catalogue line it comes from
// (kNoLine for an empty code) and its length in the entry.
struct BlockPart {
  static constexpr uint32_t kNoLine = UINT32_MAX;
  uint32_t line;
  uint32_t length;
};

class EntryTable {
 public:
  static constexpr uint32_t npos = TextInterner::npos;

  // Whether the caller knows an entry to differ from every entry it added as distinct. The
  // entries of different stock codes without "," differ: each ends with its code and ";"
  // after its last ",". Entries are looked up only once one was added as `maybe_known`:
  // until then none is hashed.
  enum class Added { distinct, maybe_known };

  // The id of `entry`, adding it with its keys when new. Throws std::bad_alloc with the
  // table unchanged as far as any id it gave out is concerned.
  uint32_t intern(std::string_view entry, Added added);
  // The same for an entry made of block codes, each followed by ",", and then a stock code
  // without "," (which holds no key): `parts` names each block code's catalogue line, and
  // the keys of a line, the same in every entry that holds it, are found once and kept.
  uint32_t intern(std::string_view entry, const std::vector<BlockPart>& parts, Added added);
  std::string_view text(uint32_t id) const { return entries_.at(id); }
  uint32_t size() const { return entries_.size(); }

  // The entry's block keys, with repeats: a key counts once per run it stands for.
  const uint32_t* keys_begin(uint32_t id) const { return keys_.data() + (id == 0 ? 0 : key_ends_[id - 1]); }
  const uint32_t* keys_end(uint32_t id) const { return keys_.data() + key_ends_[id]; }
  // One more than the largest key id the entry holds; 0 when it holds none.
  uint32_t key_bound(uint32_t id) const;

  // The key id of a block code (letters folded), or npos when no entry holds it. The code
  // must hold no "," and no ";". Allocates only for a code of over 256 bytes.
  uint32_t key_of(std::string_view code) const;

  size_t memory() const;

 private:
  TextInterner entries_;
  std::vector<uint32_t> key_ends_;  // per entry: where its keys end in keys_
  std::vector<uint32_t> keys_;
  TextInterner key_names_;          // folded
  std::vector<uint32_t> scratch_keys_;  // room for intern's work, kept across calls
  std::string scratch_folded_;
  // Per catalogue line: where its keys start in line_keys_ and how many; the key itself in
  // place of where, for a line of one key (most lines: the block code alone); kNoLine:
  // not found yet.
  std::vector<std::pair<uint32_t, uint32_t>> keys_of_line_;
  std::vector<uint32_t> line_keys_;

  // Appends the keys of `text` (runs that end with a comma) to scratch_keys_.
  void add_keys(std::string_view text);
  uint32_t add_entry(std::string_view entry);
  // The id of an entry held already, or npos; for an entry added as distinct while none was
  // added otherwise, npos without a lookup.
  uint32_t known_id(std::string_view entry, Added added);
};

// Calls found(suffix_begin, run_end) for every block key of `entry`: each comma-followed
// run's suffix from a character start that begins with "993". Positions are into entry.
template <class Found>
void for_each_block_key(std::string_view entry, Found found) {
  size_t run = 0;
  for (size_t i = 0; i < entry.size(); ++i) {
    const char c = entry[i];
    if (c != ',' && c != ';') continue;
    if (c == ',') {
      // Character starts of the run, stepping from its start.
      for (size_t j = run; j + 3 <= i;) {
        if (entry[j] == '9' && entry[j + 1] == '9' && entry[j + 2] == '3') found(j, i);
        j += static_cast<unsigned char>(entry[j]) >= 0x80 ? 2 : 1;
      }
    }
    run = i + 1;
  }
}

}  // namespace varnel
