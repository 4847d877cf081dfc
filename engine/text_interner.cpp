#include "engine/text_interner.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace varnel {

uint32_t TextInterner::hash(std::string_view t) {
  // Eight bytes at a time, each word mixed in with a multiply and a shift.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ t.size();
  const char* p = t.data();
  size_t n = t.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
  }
  uint64_t w = 0;
  std::memcpy(&w, p, n);
  h = (h ^ w) * 0x94D049BB133111EBull;
  h ^= h >> 32;
  return static_cast<uint32_t>(h);
}

uint32_t TextInterner::find(std::string_view t) const { return find(t, hash(t)); }

uint32_t TextInterner::find(std::string_view t, uint32_t h) const {
  if (table_.empty()) {
    for (uint32_t id = 0; id < size(); ++id) {
      if (at(id) == t) return id;
    }
    return npos;
  }
  const size_t mask = table_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const Place& place = table_[i];
    if (place.id_plus_1 == 0) return npos;
    if (place.hash == h && at(place.id_plus_1 - 1) == t) return place.id_plus_1 - 1;
  }
}

namespace {
// Puts a place into the first free slot from its hash on; the table has a free slot.
template <class Place>
void put(std::vector<Place>& table, Place place) {
  const size_t mask = table.size() - 1;
  size_t i = place.hash & mask;
  while (table[i].id_plus_1 != 0) i = (i + 1) & mask;
  table[i] = place;
}
}  // namespace

void TextInterner::grow_table() {
  std::vector<Place> bigger(table_.empty() ? 64 : table_.size() * 2);
  for (const Place& place : table_) {
    if (place.id_plus_1 != 0) put(bigger, place);
  }
  table_.swap(bigger);
}

void TextInterner::index() {
  if (indexed()) return;
  size_t places = 64;
  while ((size_t{size()} + 1) * 2 > places) places *= 2;
  std::vector<Place> table(places);
  for (uint32_t id = 0; id < size(); ++id) put(table, Place{hash(at(id)), id + 1});
  table_.swap(table);
}

namespace {
// Room for one more member, grown geometrically, so that the push_back after it cannot fail.
template <class V>
void room_for_one(V& v) {
  if (v.size() == v.capacity()) v.reserve(v.capacity() < 16 ? 16 : v.capacity() * 2);
}
}  // namespace

void TextInterner::make_room(size_t length) {
  if (bytes_.size() + length > UINT32_MAX || size() == npos - 1) throw std::bad_alloc();
  if (bytes_.capacity() - bytes_.size() < length) bytes_.reserve(std::max(bytes_.size() + length, bytes_.capacity() * 2));
  room_for_one(ends_);
  if (indexed() && (size() + 1) * 2 > table_.size()) grow_table();
}

uint32_t TextInterner::intern(std::string_view t) {
  index();
  const uint32_t h = hash(t);
  const uint32_t found = find(t, h);
  if (found != npos) return found;
  return add_new(t, h);
}

uint32_t TextInterner::add_new(std::string_view t) { return add_new(t, indexed() ? hash(t) : 0); }

uint32_t TextInterner::add_new(std::string_view t, uint32_t h) {
  // Everything that may fail to allocate first; then steps that cannot fail.
  make_room(t.size());
  const uint32_t id = size();
  bytes_.append(t);
  ends_.push_back(static_cast<uint32_t>(bytes_.size()));
  if (indexed()) put(table_, Place{h, id + 1});
  return id;
}

size_t TextInterner::memory() const {
  return bytes_.capacity() + 4 * ends_.capacity() + sizeof(Place) * table_.capacity();
}

}  // namespace varnel
