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
// the set as it was. Views from at() live until the next intern.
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

  uint32_t find(std::string_view t) const;
  uint32_t intern(std::string_view t);
  std::string_view at(uint32_t id) const {
    const uint32_t begin = id == 0 ? 0 : ends_[id - 1];
    return std::string_view(bytes_.data() + begin, ends_[id] - begin);
  }
  uint32_t size() const { return static_cast<uint32_t>(ends_.size()); }
  // Bytes held, capacity included.
  size_t memory() const;

  static uint32_t hash(std::string_view t);

 private:
  uint32_t find(std::string_view t, uint32_t h) const;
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
