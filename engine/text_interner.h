// text_interner.h — a set of byte strings with dense ids 0, 1, 2, ...: each distinct string
// is stored once, in one arena, and found again by its bytes.
//
//   TextInterner names;
//   uint32_t a = names.intern("S100");   // 0
//   names.intern("S200");                // 1
//   names.intern("S100");                // 0 again
//   names.find("S300");                  // TextInterner::npos
//   names.at(1);                         // "S200"
//
// intern either adds the string or, when memory runs out, throws std::bad_alloc and leaves
// the set as it was. Views from at() live until the next intern or add_new.
//
// The lookup table is made on first need: strings that add_new adds while no intern has
// been asked for are only stored, and the first intern indexes them all. A set that only
// ever holds strings known to differ then costs no hashing at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

class TextInterner {
 public:
  static constexpr uint32_t npos = UINT32_MAX;

  // The id of t, or npos. Reads every string while the set has no table yet.
  uint32_t find(std::string_view t) const;
  uint32_t find(std::string_view t, uint32_t h) const;  // h: hash(t)
  uint32_t intern(std::string_view t);
  // Adds t, which the caller knows no id holds yet, and gives its id; indexed when the set
  // has its table. Either adds or throws std::bad_alloc with the set as it was.
  uint32_t add_new(std::string_view t);
  uint32_t add_new(std::string_view t, uint32_t h);  // h: hash(t)
  // Makes room, so that the next add_new of a string of up to `length` bytes cannot fail.
  void make_room(size_t length);
  // Makes the table now, when not made yet; add_new then indexes what it adds.
  void index();
  // Whether the set has its table (every intern makes it).
  bool indexed() const { return !table_.empty(); }
  std::string_view at(uint32_t id) const {
    const uint32_t begin = id == 0 ? 0 : ends_[id - 1];
    return std::string_view(bytes_.data() + begin, ends_[id] - begin);
  }
  uint32_t size() const { return static_cast<uint32_t>(ends_.size()); }
  // Bytes held, capacity included.
  size_t memory() const;

  static uint32_t hash(std::string_view t);

 private:
  void grow_table();

  // A place of the table: the string's hash beside its id, so that a probe reads the
  // string's bytes only when the hashes agree, and growing the table reads none.
  struct Place {
    uint32_t hash = 0;
    uint32_t id_plus_1 = 0;  // 0: free
  };
  std::string bytes_;          // every string, one after another
  std::vector<uint32_t> ends_; // per id: where its bytes end in bytes_
  std::vector<Place> table_;   // open addressing, a power of two long
};

}  // namespace varnel
