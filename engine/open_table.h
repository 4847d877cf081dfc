// open_table.h — the engine's one hash function and its one hash table.
//
// OpenTable<Cell> is an open-addressing table: a power of two of cells, probed one after
// another from a cell's hash, never more than half full. The text interner (strings by
// id), the gathering index (prefixes of the pending catalogue) and the run index build
// (runs of the catalogue) each keep their own cell type in one. A Cell is a small
// trivially copyable struct with
//   uint32_t hash;       // hash_bytes() of the bytes the cell stands for
//   bool empty() const;  // true for a value-initialised Cell, false for every cell inserted
//
// Adding is two steps, room first and then the insert, so that a caller that changes
// several structures in one step can do everything that may fail before anything that
// changes what it answers:
//
//   const uint32_t h = hash_bytes(s);
//   if (const Cell* c = table.find(h, [&](const Cell& c) { return same_bytes(c, s); })) ...;
//   table.make_room();     // may throw std::bad_alloc; the table answers as before
//   ...                    // other room
//   table.insert({h, ...}); // cannot fail
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "text/contract.h"

namespace varnel {

// The hash of a byte string: eight bytes at a time, each word mixed in with a multiply and
// a shift; the last mix folds the high half into the low bits, which pick the cell.
inline uint32_t hash_bytes(std::string_view t) {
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
  if (n > 0) std::memcpy(&w, p, n);
  h = (h ^ w) * 0x94D049BB133111EBull;
  h ^= h >> 32;
  return static_cast<uint32_t>(h);
}

template <class Cell>
class OpenTable {
 public:
  static constexpr size_t kFirstCells = 64;

  size_t size() const { return used_; }

  // The cell with hash h for which same(cell) holds, or nullptr.
  template <class Same>
  const Cell* find(uint32_t h, Same same) const {
    if (cells_.empty()) return nullptr;
    const size_t mask = cells_.size() - 1;
    for (size_t i = h & mask; !cells_[i].empty(); i = (i + 1) & mask) {
      if (cells_[i].hash == h && same(cells_[i])) return &cells_[i];
    }
    return nullptr;
  }

  // Room for `more` cells beyond those held, so that as many inserts cannot fail. Either
  // makes the room or throws std::bad_alloc with the table as it was.
  void make_room(size_t more = 1) {
    size_t cells = cells_.empty() ? kFirstCells : cells_.size();
    while ((used_ + more) * 2 > cells) cells *= 2;
    if (cells != cells_.size()) rehash(cells);
  }

  // Inserts a cell that is not in the table yet; make_room must have made room for it.
  void insert(const Cell& cell) noexcept {
    VARNEL_ASSERT(!cell.empty() && (used_ + 1) * 2 <= cells_.size());
    put(cells_, cell);
    ++used_;
  }

  // Empties the table and frees its cells.
  void clear() noexcept {
    std::vector<Cell>().swap(cells_);
    used_ = 0;
  }

  size_t memory() const { return sizeof(Cell) * cells_.capacity(); }

 private:
  // Puts a cell into the first empty one from its hash on; there is one.
  static void put(std::vector<Cell>& cells, const Cell& cell) noexcept {
    const size_t mask = cells.size() - 1;
    size_t i = cell.hash & mask;
    while (!cells[i].empty()) i = (i + 1) & mask;
    cells[i] = cell;
  }

  void rehash(size_t cells) {
    std::vector<Cell> bigger(cells);
    for (const Cell& c : cells_) {
      if (!c.empty()) put(bigger, c);
    }
    cells_.swap(bigger);
  }

  std::vector<Cell> cells_;  // a power of two long, or none
  size_t used_ = 0;
};

}  // namespace varnel
