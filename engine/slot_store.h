// slot_store.h — the accumulator slots by number: how many there are, and only the slots
// that hold something.
//
// The slot count is the largest slot number a call has reached once the catalogue is
// complete; every number from 1 to it names a slot. A slot that holds nothing (never filed,
// or cleared) is empty text with stamp 0 and is not stored at all, so it costs nothing,
// and any slot number costs what slot 1 does: a slot is stored when it is first filed
// (insert) and destroyed, its memory freed, when it is cleared (erase).
//
//   SlotStore slots;
//   slots.reach(5);                      // slots 1..5 exist, all empty
//   slots.find(3);                       // nullptr: empty
//   slots.make_room();                   // may throw
//   slots.insert(16777216, Slot());      // cannot fail; the count is now 16777216
#pragma once

#include <cstdint>
#include <vector>

#include "engine/open_table.h"
#include "engine/slot.h"

namespace varnel {

class SlotStore {
 public:
  int32_t count() const { return count_; }
  // Slot numbers up to s exist. Cannot fail.
  void reach(int32_t s) noexcept {
    if (s > count_) count_ = s;
  }

  // The stored slot s, or nullptr when it is empty. The pointer lives until the next insert
  // or erase.
  Slot* find(int32_t s);
  const Slot* find(int32_t s) const;

  // Room for one insert that cannot fail. May throw std::bad_alloc, changing nothing.
  void make_room();
  // Stores slot s (1 or more, not stored yet), reaching it. Cannot fail after make_room.
  Slot& insert(int32_t s, Slot&& slot) noexcept;
  // Clears the stored slot s, releasing its entries, and frees it.
  void erase(int32_t s, EntryTable& entries) noexcept;

  // Calls f(number, slot) for every stored slot, in no particular order.
  template <class F>
  void for_each(F f) const {
    for (size_t i = 0; i < numbers_.size(); ++i) {
      if (numbers_[i] != 0) f(numbers_[i], slots_[i]);
    }
  }
  // How many slots are stored.
  size_t size() const { return index_.size(); }
  size_t memory() const;

 private:
  int32_t count_ = 0;
  IdMap index_;                 // slot number -> its place in slots_
  std::vector<Slot> slots_;     // by place
  std::vector<int32_t> numbers_;  // per place: its slot's number; 0 when the place is free
  std::vector<uint32_t> free_;  // free places
};

}  // namespace varnel
