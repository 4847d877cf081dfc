/*
 * Keeps the stored slots in parallel vectors by place, with an index from slot number to place;
 * erasing frees a place for a later insert, so other slots never shift.
 */
#include "engine/slot_store.h"

#include "engine/room.h"

namespace varnel {

Slot* SlotStore::find(int32_t s) {
  if (s < 1) return nullptr;
  const uint32_t* place = index_.find(static_cast<uint32_t>(s));
  return place == nullptr ? nullptr : &slots_[*place];
}

const Slot* SlotStore::find(int32_t s) const { return const_cast<SlotStore*>(this)->find(s); }

void SlotStore::make_room() {
  index_.make_room(1);
  if (free_.empty()) {
    reserve_more(slots_);
    reserve_more(numbers_);
  }
  // The free list never outgrows the places, so room for one more place keeps it too.
  free_.reserve(slots_.capacity());
}

Slot& SlotStore::insert(int32_t s, Slot&& slot) noexcept {
  VARNEL_ASSERT(s >= 1 && find(s) == nullptr);
  reach(s);
  uint32_t place;
  // With slots 5 and 9 at places 0 and 1, erasing 5 frees place 0, and inserting 7 next takes it
  // while 9 stays at 1.
  if (!free_.empty()) {
    place = free_.back();
    free_.pop_back();
    slots_[place] = std::move(slot);
    numbers_[place] = s;
  } else {
    place = static_cast<uint32_t>(slots_.size());
    slots_.push_back(std::move(slot));
    numbers_.push_back(s);
  }
  index_.insert(static_cast<uint32_t>(s), place);
  return slots_[place];
}

void SlotStore::erase(int32_t s, EntryTable& entries) noexcept {
  const uint32_t* found = index_.find(static_cast<uint32_t>(s));
  VARNEL_ASSERT(found != nullptr);
  // Copied out first, because found points into the index entry that the next line erases.
  const uint32_t place = *found;
  index_.erase(static_cast<uint32_t>(s));
  slots_[place].clear(entries);
  // Zero makes for_each pass over the place until insert reuses it.
  numbers_[place] = 0;
  free_.push_back(place);  // room was made when the place was
}

size_t SlotStore::memory() const {
  size_t bytes = index_.memory() + sizeof(Slot) * slots_.capacity() + 4 * numbers_.capacity() + 4 * free_.capacity();
  for (const Slot& slot : slots_) bytes += slot.memory();
  return bytes;
}

}  // namespace varnel
