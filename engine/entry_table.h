// entry_table.h — the slot entries the engine keeps, each stored once under an id, with the
// block keys a query counts, for as long as a slot holds them (and a while after).
//
// Block keys. A query for a block code counts the places in a slot text where the code,
// letters folded, is followed by "," at a character start. For a code without "," or ";"
// every such place lies in a run of bytes between separators ("," or ";") that is followed
// by ",", and the code is the run's suffix from one of the run's character starts (a run
// starts after a separator, where character stepping always restarts). So each entry
// keeps, for every comma-followed run, every folded suffix from a character start that
// begins with "993" (the only suffixes a block code can be): its block keys. A query is
// then one key lookup and a count per slot.
//
//   entry "993001,993002,S200;"  -> keys "993001", "993002"
//   entry "x993001,S1;"          -> key  "993001" (a tail of a longer code matches too)
//   entry "993\xB0" "993,S1;"    -> key  "993\xB0" "993" only: the second "993" starts on a
//                                   second byte
//
// Lifetime. Each entry is kept for the stock code it was built for (the text ends with that
// code and ";") and found again by it. Slots say which entries they hold (hold, release);
// an entry that no slot holds is idle, and idle entries are a cache: the most recently
// idle are kept while their bytes stay within max(kIdleBytes, the bytes of the entries
// held), and the rest are dropped, oldest first, when a new entry is added. A dropped
// entry is built again from the catalogue when its stock is next filed. So the table
// follows what the slots hold, however many codes a long day brings.
//
// Storage: each entry's keys and bytes lie in one run of 32-bit words of `words_`, behind a
// header naming the entry, so that the space of dropped entries is reclaimed by sliding
// the live ones down, in place:
//
//   words_  | id | words | key ... key | text bytes, padded to a word | id | words | ...
//
// Ids of dropped entries are given to new entries again.
#pragma once

#include <cstdint>
#include <string>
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
  // Idle entries are kept while their bytes are within this much, or within the bytes of
  // the entries held when those are more: a whole market's entries at most a few MB, so
  // that a slot that expires and is filed again with much the same stocks builds few again.
  // Buys 3.2x on a churned refresh into an expired slot at W (docs/engine_tour.md).
  static constexpr size_t kIdleBytes = size_t{4} << 20;

  // The entry kept for the stock `code`, or kNone. h: hash_bytes(code).
  uint32_t find(std::string_view code, uint32_t h) const;
  // Keeps `entry`, built for the stock `code` (so it ends with code + ";"), and gives its
  // id, idle. When an entry of the same bytes is kept already (built for another code, as
  // only a code with "," can give), gives that one's id and keeps nothing for `code`.
  // `parts`: each block code's line when the entry was built from the run index, so that a
  // line's keys are found once; nullptr when built by scan. Idle entries past the cache's
  // bound are dropped first, and the bytes of the others may move: a view from text() ends
  // here. Throws std::bad_alloc with every entry kept as before, but for idle ones dropped.
  uint32_t add(std::string_view code, uint32_t h, std::string_view entry, const std::vector<BlockPart>* parts);

  std::string_view text(uint32_t id) const {
    const Record& r = records_.at(id);
    return std::string_view(reinterpret_cast<const char*>(words_.data() + r.at + kHeaderWords + r.key_count), r.text_size);
  }
  // The stock code the entry was built for: its bytes before the last ";".
  std::string_view code_of(uint32_t id) const {
    const std::string_view t = text(id);
    return t.substr(t.size() - 1 - records_[id].code_size, records_[id].code_size);
  }
  // The entry's block keys, with repeats: a key counts once per run it stands for.
  const uint32_t* keys_begin(uint32_t id) const { return words_.data() + records_.at(id).at + kHeaderWords; }
  const uint32_t* keys_end(uint32_t id) const { return keys_begin(id) + records_[id].key_count; }
  uint32_t key_count(uint32_t id) const { return records_.at(id).key_count; }
  // Whether the entry's only ";" is its last byte (so a slot can hold it as an id), worked
  // out once, when it was added.
  bool single(uint32_t id) const { return records_.at(id).single != 0; }

  // A slot holds the entry once more, or once less. Cannot fail.
  void hold(uint32_t id) noexcept;
  void release(uint32_t id) noexcept;

  // Whether key_of answers for `code`: a block code without "," or ";". Any other code may
  // stand in a slot text where no key is kept for it.
  static bool answers(std::string_view code) {
    if (!is_block_code(code)) return false;
    for (const char c : code) {  // inline: a library search costs more for a short code
      if (c == ',' || c == ';') return false;
    }
    return true;
  }
  // The key id of a block code (letters folded), or kNone when no entry holds it; only when
  // answers(code). Allocates only for a code of over 256 bytes.
  uint32_t key_of(std::string_view code) const;

  // Testing hook: the bytes of idle entries kept at least (kIdleBytes unless set), so that
  // tests can make entries be dropped and built again after a few filings.
  void set_idle_floor(size_t bytes) { idle_floor_ = bytes; }

  // Entries kept: held by a slot, and idle.
  uint32_t held() const { return held_; }
  uint32_t idle() const { return idle_; }
  // The bytes of the idle entries, as the cache's bound counts them.
  size_t idle_bytes() const { return idle_bytes_; }
  size_t memory() const;

 private:
  static constexpr uint32_t kHeaderWords = 2;  // the id, and the run's length in words

  // Entries by stock code and by bytes: the id plus 1 beside the hash (0: empty).
  struct Cell {
    uint32_t hash;
    uint32_t id_plus_1;
    bool empty() const { return id_plus_1 == 0; }
  };

  struct Record {
    uint32_t at;          // its first word in words_; kNone: the id is free
    uint32_t text_size;
    uint32_t key_count;
    uint32_t code_size;   // the stock code it was built for: the bytes before its last ";"
    uint32_t single;      // 1 when its only ";" is its last byte
    uint32_t holders;     // slots that hold it; 0: idle
    uint32_t older;       // idle entries, a list from the oldest idle to the newest; free
    uint32_t newer;       //   ids, a list through `newer`; kNone ends a list
  };
  // What an entry costs, as the cache counts it: its words, its record, and a cell in each
  // of the two tables, which are at most half full.
  static size_t footprint(const Record& r) { return 4 * words_of(r) + sizeof(Record) + 2 * 2 * sizeof(Cell); }
  static uint32_t words_of(const Record& r) { return kHeaderWords + r.key_count + (r.text_size + 3) / 4; }

  // Appends the keys of `text` (runs that end with a comma) to scratch_keys_.
  void add_keys(std::string_view text);
  // scratch_keys_ := the keys of an entry, from its block codes' lines or from its bytes.
  void find_keys(std::string_view entry, const std::vector<BlockPart>* parts);
  void link_idle(uint32_t id) noexcept;
  void unlink_idle(uint32_t id) noexcept;
  // Drops idle entries, oldest first, until the idle ones are within the cache's bound.
  void trim_idle() noexcept;
  void drop(uint32_t id) noexcept;
  // Slides the live entries down over the space of dropped ones, once that is the larger.
  void compact() noexcept;

  std::vector<uint32_t> words_;
  std::vector<Record> records_;  // by id
  uint32_t free_ids_ = kNone;    // a list through Record::newer
  uint32_t oldest_idle_ = kNone, newest_idle_ = kNone;
  uint32_t held_ = 0, idle_ = 0;
  size_t held_bytes_ = 0, idle_bytes_ = 0;  // footprints
  size_t dead_words_ = 0;                   // of dropped entries, not yet reclaimed
  size_t idle_floor_ = kIdleBytes;
  OpenTable<Cell> by_code_;
  OpenTable<Cell> by_text_;

  TextInterner key_names_;          // folded
  std::vector<uint32_t> scratch_keys_;  // room for add's work, kept across calls
  std::string scratch_folded_;
  // Per catalogue line: where its keys start in line_keys_ and how many; kNone: not found
  // yet. A line's keys are the same in every entry: found once, a new entry from the run
  // index is keyed without reading its block codes' bytes. Buys about a third of the cold
  // collect pass at W (docs/engine_tour.md, "What the speed-ups buy").
  std::vector<std::pair<uint32_t, uint32_t>> keys_of_line_;
  std::vector<uint32_t> line_keys_;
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
