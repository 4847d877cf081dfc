// text_interner.h — byte strings with dense ids 0, 1, 2, ...
//
// TextArena stores strings one after another in one buffer and gives each its id; it never
// looks a string up. TextInterner is an arena with a table beside it: each distinct string
// is stored once and found again by its bytes.
//
//   TextInterner names;
//   uint32_t a = names.intern("S100");   // 0
//   names.intern("S200");                // 1
//   names.intern("S100");                // 0 again
//   names.find("S300");                  // kNone
//   names.at(1);                         // "S200"
//
// intern either adds the string or, when memory runs out, throws std::bad_alloc and leaves
// the set as it was. Views from at() live until the next string is added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/open_table.h"

namespace varnel {

// The engine's one "none": no id (of a string, an entry, a block key, a catalogue line) and
// no position in a text. Every id and position the engine keeps is 32-bit.
constexpr uint32_t kNone = UINT32_MAX;

class TextArena {
 public:
  std::string_view at(uint32_t id) const {
    VARNEL_ASSERT(id < size());
    const uint32_t begin = id == 0 ? 0 : ends_[id - 1];
    return std::string_view(bytes_.data() + begin, ends_[id] - begin);
  }
  uint32_t size() const { return static_cast<uint32_t>(ends_.size()); }
  // Makes room, so that the next add of a string of up to `length` bytes cannot fail.
  void make_room(size_t length);
  // Whether make_room(length) would grow the arena (for a caller that keeps to a budget).
  bool grows(size_t length) const {
    return bytes_.capacity() - bytes_.size() < length || ends_.size() == ends_.capacity();
  }
  // Adds t and gives its id. Either adds or throws std::bad_alloc with the arena as it was.
  uint32_t add(std::string_view t);
  // Bytes held, capacity included.
  size_t memory() const { return bytes_.capacity() + sizeof(uint32_t) * ends_.capacity(); }

 private:
  std::string bytes_;           // every string, one after another
  std::vector<uint32_t> ends_;  // per id: where its bytes end in bytes_
};

class TextInterner {
 public:
  // The id of t, or kNone.
  uint32_t find(std::string_view t) const { return find(t, hash_bytes(t)); }
  uint32_t find(std::string_view t, uint32_t h) const;  // h: hash_bytes(t)
  uint32_t intern(std::string_view t);
  // Makes room, so that the next add_new of a string of up to `length` bytes cannot fail.
  void make_room(size_t length);
  // Adds t, which find does not hold, and gives its id. Either adds or throws
  // std::bad_alloc with the set as it was; after make_room(t.size()) it cannot fail.
  uint32_t add_new(std::string_view t, uint32_t h);  // h: hash_bytes(t)
  std::string_view at(uint32_t id) const { return strings_.at(id); }
  uint32_t size() const { return strings_.size(); }
  size_t memory() const { return strings_.memory() + table_.memory(); }

 private:
  // A string's hash beside its id, so that a probe reads the string's bytes only when the
  // hashes agree, and growing the table reads none.
  struct Cell {
    uint32_t hash;
    uint32_t id_plus_1;  // 0: empty
    bool empty() const { return id_plus_1 == 0; }
  };
  TextArena strings_;
  OpenTable<Cell> table_;
};

}  // namespace varnel
