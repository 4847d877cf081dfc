#include "engine/entry_table.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/room.h"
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

void EntryTable::find_keys(std::string_view entry, const std::vector<BlockPart>* parts) {
  scratch_keys_.clear();
  if (parts == nullptr) return add_keys(entry);
  // Each block code starts a run (the entry's start, or after the comma of the code
  // before), so its keys are those of code + "," alone, whatever entry holds it.
  size_t at = 0;
  for (const BlockPart& part : *parts) {
    const std::string_view segment = entry.substr(at, part.length + 1);  // the code and its ","
    at += part.length + 1;
    if (part.line == kNone) continue;  // an empty code holds no key
    cover(keys_of_line_, part.line, std::pair<uint32_t, uint32_t>{kNone, 0});
    const auto [first, count] = keys_of_line_[part.line];
    if (first == kNone) {
      const size_t before = scratch_keys_.size();
      add_keys(segment);
      line_keys_.insert(line_keys_.end(), scratch_keys_.begin() + static_cast<std::ptrdiff_t>(before), scratch_keys_.end());
      const auto found = static_cast<uint32_t>(scratch_keys_.size() - before);
      keys_of_line_[part.line] = {static_cast<uint32_t>(line_keys_.size() - found), found};
    } else {
      // One by one: buys 6% of the cold refresh's instructions (docs/engine_tour.md).
      for (uint32_t k = first; k != first + count; ++k) scratch_keys_.push_back(line_keys_[k]);
    }
  }
}

uint32_t EntryTable::find(std::string_view code, uint32_t h) const {
  const Cell* c = by_code_.find(h, [&](const Cell& cell) { return kernel::same_bytes(code_of(cell.id_plus_1 - 1), code); });
  return c == nullptr ? kNone : c->id_plus_1 - 1;
}

uint32_t EntryTable::add(std::string_view code, uint32_t h, std::string_view entry, const std::vector<BlockPart>* parts) {
  VARNEL_ASSERT(h == hash_bytes(code) && find(code, h) == kNone && entry.size() > code.size() &&
                entry.back() == ';' && entry.substr(entry.size() - 1 - code.size(), code.size()) == code);
  // What changes no answer comes first: idle entries past the bound go, and their space.
  trim_idle();
  compact();
  const uint32_t text_hash = hash_bytes(entry);
  const Cell* twin = by_text_.find(text_hash, [&](const Cell& c) { return text(c.id_plus_1 - 1) == entry; });
  if (twin != nullptr) return twin->id_plus_1 - 1;

  // Then all that may fail, changing nothing any id stands for: the keys (a key or a line's
  // keys kept for an entry that ends up not added are harmless), and room everywhere.
  find_keys(entry, parts);
  const bool single = entry.find(';') == entry.size() - 1;
  Record r{0, static_cast<uint32_t>(entry.size()), static_cast<uint32_t>(scratch_keys_.size()),
           static_cast<uint32_t>(code.size()), single ? 1u : 0u, 0, kNone, kNone};
  const size_t words = words_of(r);
  // Ids and word positions are 32-bit; kNone is none of them.
  if (entry.size() > UINT32_MAX / 2 || words_.size() + words >= kNone || records_.size() >= kNone - 1) throw std::bad_alloc();
  give_back_room(words_);
  reserve_more(words_, words);
  if (free_ids_ == kNone) reserve_more(records_);
  by_code_.make_room();
  by_text_.make_room();

  // From here nothing fails: every append stays within the room made.
  uint32_t id;
  if (free_ids_ != kNone) {
    id = free_ids_;
    free_ids_ = records_[id].newer;
  } else {
    id = static_cast<uint32_t>(records_.size());
    records_.push_back(Record{});
  }
  r.at = static_cast<uint32_t>(words_.size());
  words_.push_back(id);
  words_.push_back(static_cast<uint32_t>(words));
  words_.insert(words_.end(), scratch_keys_.begin(), scratch_keys_.end());
  const size_t text_at = words_.size();
  words_.resize(r.at + words, 0);
  std::memcpy(words_.data() + text_at, entry.data(), entry.size());
  records_[id] = r;
  by_code_.insert(Cell{h, id + 1});
  by_text_.insert(Cell{text_hash, id + 1});
  link_idle(id);
  ++idle_;
  idle_bytes_ += footprint(r);
  return id;
}

void EntryTable::link_idle(uint32_t id) noexcept {
  Record& r = records_[id];
  r.older = newest_idle_;
  r.newer = kNone;
  if (newest_idle_ != kNone) records_[newest_idle_].newer = id;
  else oldest_idle_ = id;
  newest_idle_ = id;
}

void EntryTable::unlink_idle(uint32_t id) noexcept {
  Record& r = records_[id];
  if (r.older != kNone) records_[r.older].newer = r.newer;
  else oldest_idle_ = r.newer;
  if (r.newer != kNone) records_[r.newer].older = r.older;
  else newest_idle_ = r.older;
  r.older = r.newer = kNone;
}

void EntryTable::hold(uint32_t id) noexcept {
  Record& r = records_[id];
  VARNEL_ASSERT(r.at != kNone);
  if (r.holders++ != 0) return;
  unlink_idle(id);
  --idle_;
  ++held_;
  idle_bytes_ -= footprint(r);
  held_bytes_ += footprint(r);
}

void EntryTable::release(uint32_t id) noexcept {
  Record& r = records_[id];
  VARNEL_ASSERT(r.at != kNone && r.holders > 0);
  if (--r.holders != 0) return;
  link_idle(id);
  ++idle_;
  --held_;
  held_bytes_ -= footprint(r);
  idle_bytes_ += footprint(r);
}

void EntryTable::trim_idle() noexcept {
  const size_t bound = std::max(idle_floor_, held_bytes_);
  while (idle_bytes_ > bound) drop(oldest_idle_);
}

void EntryTable::drop(uint32_t id) noexcept {
  Record& r = records_[id];
  VARNEL_ASSERT(r.at != kNone && r.holders == 0);
  const auto same_id = [id](const Cell& c) { return c.id_plus_1 == id + 1; };
  by_code_.erase(by_code_.find(hash_bytes(code_of(id)), same_id));
  by_text_.erase(by_text_.find(hash_bytes(text(id)), same_id));
  unlink_idle(id);
  --idle_;
  idle_bytes_ -= footprint(r);
  words_[r.at] = kNone;  // the run stays, as a dead one, until compact()
  dead_words_ += words_of(r);
  r.at = kNone;
  r.newer = free_ids_;
  free_ids_ = id;
}

void EntryTable::compact() noexcept {
  // Once the dead words outnumber the live ones: so each live word moves at most once per
  // dead word reclaimed, and adding costs O(1) amortised.
  if (dead_words_ * 2 <= words_.size()) return;
  size_t to = 0;
  for (size_t from = 0; from < words_.size();) {
    const uint32_t id = words_[from];
    const uint32_t n = words_[from + 1];
    if (id != kNone) {
      if (to != from) std::memmove(words_.data() + to, words_.data() + from, sizeof(uint32_t) * n);
      records_[id].at = static_cast<uint32_t>(to);
      to += n;
    }
    from += n;
  }
  words_.resize(to);
  dead_words_ = 0;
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
  return 4 * words_.capacity() + sizeof(Record) * records_.capacity() + by_code_.memory() + by_text_.memory() +
         key_names_.memory() + 4 * scratch_keys_.capacity() + scratch_folded_.capacity() +
         sizeof(keys_of_line_[0]) * keys_of_line_.capacity() + 4 * line_keys_.capacity();
}

}  // namespace varnel
