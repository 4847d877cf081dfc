#include "engine/entry_table.h"

#include <algorithm>
#include <string>

#include "text/search_kernel.h"

namespace varnel {

uint32_t EntryTable::intern(std::string_view entry) {
  const uint32_t known = entries_.find(entry);
  if (known != npos) return known;
  // The keys first: an interned key that no entry ends up holding is harmless.
  std::vector<uint32_t> keys;
  std::string folded;
  for_each_block_key(entry, [&](size_t begin, size_t end) {
    folded.assign(entry.substr(begin, end - begin));
    for (char& ch : folded) ch = static_cast<char>(kernel::fold_byte(static_cast<unsigned char>(ch)));
    keys.push_back(key_names_.intern(folded));
  });
  if (keys_.capacity() - keys_.size() < keys.size()) keys_.reserve(std::max(keys_.size() + keys.size(), keys_.capacity() * 2));
  if (key_ends_.size() == key_ends_.capacity()) key_ends_.reserve(std::max<size_t>(16, key_ends_.capacity() * 2));
  const uint32_t id = entries_.intern(entry);  // the last step that may fail
  keys_.insert(keys_.end(), keys.begin(), keys.end());
  key_ends_.push_back(static_cast<uint32_t>(keys_.size()));
  return id;
}

uint32_t EntryTable::key_bound(uint32_t id) const {
  uint32_t bound = 0;
  for (const uint32_t* k = keys_begin(id); k != keys_end(id); ++k) bound = std::max(bound, *k + 1);
  return bound;
}

uint32_t EntryTable::key_of(std::string_view code) const {
  // Folded into a buffer on the stack; only a code of over 256 bytes needs the heap.
  char buffer[256];
  std::string long_code;
  char* folded = buffer;
  if (code.size() > sizeof buffer) {
    long_code.resize(code.size());
    folded = &long_code[0];
  }
  for (size_t i = 0; i < code.size(); ++i) folded[i] = static_cast<char>(kernel::fold_byte(static_cast<unsigned char>(code[i])));
  return key_names_.find(std::string_view(folded, code.size()));
}

size_t EntryTable::memory() const {
  return entries_.memory() + key_names_.memory() + 4 * (key_ends_.capacity() + keys_.capacity());
}

}  // namespace varnel
