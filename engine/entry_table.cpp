#include "engine/entry_table.h"

#include <algorithm>
#include <string>

#include "text/search_kernel.h"

namespace varnel {

void EntryTable::add_keys(std::string_view text) {
  std::string& folded = scratch_folded_;
  for_each_block_key(text, [&](size_t begin, size_t end) {
    folded.assign(text.substr(begin, end - begin));
    for (char& ch : folded) ch = static_cast<char>(kernel::fold_byte(static_cast<unsigned char>(ch)));
    scratch_keys_.push_back(key_names_.intern(folded));
  });
}

uint32_t EntryTable::add_entry(std::string_view entry, uint32_t h) {
  // Room first; the entry is added last, by a step that cannot fail. A key or a line's keys
  // kept for an entry that ends up not added are harmless.
  const std::vector<uint32_t>& keys = scratch_keys_;
  if (keys_.capacity() - keys_.size() < keys.size()) keys_.reserve(std::max(keys_.size() + keys.size(), keys_.capacity() * 2));
  if (key_ends_.size() == key_ends_.capacity()) key_ends_.reserve(std::max<size_t>(16, key_ends_.capacity() * 2));
  entries_.make_room(entry.size());
  const uint32_t id = entries_.add_new(entry, h);
  keys_.insert(keys_.end(), keys.begin(), keys.end());
  key_ends_.push_back(static_cast<uint32_t>(keys_.size()));
  return id;
}

uint32_t EntryTable::intern(std::string_view entry) {
  const uint32_t h = hash_bytes(entry);
  const uint32_t known = entries_.find(entry, h);
  if (known != kNone) return known;
  scratch_keys_.clear();
  add_keys(entry);
  return add_entry(entry, h);
}

uint32_t EntryTable::intern(std::string_view entry, const std::vector<BlockPart>& parts) {
  const uint32_t h = hash_bytes(entry);
  const uint32_t known = entries_.find(entry, h);
  if (known != kNone) return known;
  scratch_keys_.clear();
  // Each block code starts a run (the entry's start, or after the comma of the code
  // before), so its keys are those of code + "," alone, whatever entry holds it.
  size_t at = 0;
  for (const BlockPart& part : parts) {
    const std::string_view segment = entry.substr(at, part.length + 1);  // the code and its ","
    at += part.length + 1;
    if (part.line == kNone) continue;  // an empty code holds no key
    if (keys_of_line_.size() <= part.line) keys_of_line_.resize(std::max<size_t>(part.line + 1, keys_of_line_.size() * 2), {kNone, 0});
    const auto [first, count] = keys_of_line_[part.line];
    if (first == kNone) {
      const size_t before = scratch_keys_.size();
      add_keys(segment);
      line_keys_.insert(line_keys_.end(), scratch_keys_.begin() + static_cast<std::ptrdiff_t>(before), scratch_keys_.end());
      const auto found = static_cast<uint32_t>(scratch_keys_.size() - before);
      keys_of_line_[part.line] = {static_cast<uint32_t>(line_keys_.size() - found), found};
    } else {
      // One by one: a vector insert per line cost the cold refresh 6% more instructions
      // (callgrind over BM_ColdRefresh's timed calls, 257.6M against 241.2M at W x4).
      for (uint32_t k = first; k != first + count; ++k) scratch_keys_.push_back(line_keys_[k]);
    }
  }
  return add_entry(entry, h);
}

uint32_t EntryTable::key_bound(uint32_t id) const {
  uint32_t bound = 0;
  for (const uint32_t* k = keys_begin(id); k != keys_end(id); ++k) bound = std::max(bound, *k + 1);
  return bound;
}

uint32_t EntryTable::key_of(std::string_view code) const {
  VARNEL_ASSERT(answers(code));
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
  return entries_.memory() + key_names_.memory() + 4 * (key_ends_.capacity() + keys_.capacity()) +
         8 * keys_of_line_.capacity() + 4 * line_keys_.capacity();
}

}  // namespace varnel
