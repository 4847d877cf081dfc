/*
 * Adds strings in one order: make all the room, then write. Running out throws before any size
 * changes, so the buffer and its ends, or the arena and its table, never fall out of step.
 * Interning passes one hash to both lookup and insertion.
 */
#include "engine/text_interner.h"

#include <new>

#include "engine/room.h"
#include "text/search_kernel.h"

namespace varnel {

void TextArena::make_room(size_t length) {
  // Ids and positions are 32-bit; kNone is no id.
  if (bytes_.size() + length > UINT32_MAX || size() >= kNone - 1) throw std::bad_alloc();
  reserve_more(bytes_, length);
  reserve_more(ends_);
}

uint32_t TextArena::add(std::string_view t) {
  make_room(t.size());  // everything that may fail first
  const uint32_t id = size();
  bytes_.append(t);
  ends_.push_back(static_cast<uint32_t>(bytes_.size()));
  return id;
}

uint32_t TextInterner::find(std::string_view t, uint32_t h) const {
  const Cell* cell = table_.find(h, [&](const Cell& c) { return kernel::same_bytes(strings_.at(c.id_plus_1 - 1), t); });
  return cell == nullptr ? kNone : cell->id_plus_1 - 1;
}

void TextInterner::make_room(size_t length) {
  strings_.make_room(length);
  table_.make_room();
}

uint32_t TextInterner::add_new(std::string_view t, uint32_t h) {
  VARNEL_ASSERT(h == hash_bytes(t) && find(t, h) == kNone);
  make_room(t.size());
  const uint32_t id = strings_.add(t);  // cannot fail: room is made
  // Ids go in one higher because 0 marks an empty cell: id 0 is stored as 1, and the arena's limit
  // keeps the sum from wrapping.
  table_.insert(Cell{h, id + 1});
  return id;
}

uint32_t TextInterner::intern(std::string_view t) {
  const uint32_t h = hash_bytes(t);
  const uint32_t found = find(t, h);
  return found != kNone ? found : add_new(t, h);
}

}  // namespace varnel
