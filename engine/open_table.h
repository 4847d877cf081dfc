// open_table.h — the engine's one hash function and its one hash table.
//
// OpenTable<Cell> is an open-addressing table: a power of two of cells, never more than
// half full, probed one after another from a cell's home (its hash's low bits), with the
// Robin Hood rule: a cell being placed takes the place of one nearer its own home, so that
// along a run the cells' homes never go back. Then a search stops as soon as it meets a
// cell nearer its home than the one sought would be, and an erase moves the cells after it
// back by one only until one is at its home; so ids placed at their homes (IdMap: an id is
// its own hash, consecutive ids lie side by side) cost one probe to find, add or erase,
// however long their run. The text interner (strings by id), the gathering index (prefixes
// of the pending catalogue), the run index build (runs of the catalogue), the entry table
// (entries by stock code and by bytes) and IdMap (the slots by number, a slot's entries and
// block keys) each keep their own cell type in one. A Cell is a small trivially copyable
// struct with
//   uint32_t hash;       // hash_bytes() of the bytes the cell stands for (IdMap: the id)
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
//
// Erasing cannot fail either, and leaves no tombstone; a table that erasing left mostly
// empty gives its room back at the next make_room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "text/contract.h"

namespace varnel {

#ifdef VARNEL_FEW_HASHES
// A test build's hashes (unit_tests_few_hashes; never the shipped modules): every byte
// string hashes to one of four values, two of them homed in a table's first cells and two
// in its last, so that in every table distinct keys share their hash and their cells form
// long runs that wrap around the table's end. A lookup that took an equal hash for equal
// bytes then answers wrongly, and probing, the Robin Hood rule and erasing meet their
// longest runs.
inline uint32_t few_hashes(uint32_t h) {
  constexpr uint32_t kFour[] = {0, 1, 0xFFFFFFFEu, 0xFFFFFFFFu};
  return kFour[h & 3];
}
#endif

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
#ifdef VARNEL_FEW_HASHES
  return few_hashes(static_cast<uint32_t>(h));
#else
  return static_cast<uint32_t>(h);
#endif
}

template <class Cell>
class OpenTable {
 public:
  static constexpr size_t kFirstCells = 64;

  size_t size() const { return used_; }

  // The cell with hash h for which same(cell) holds, or nullptr. A cell's hash is not to
  // be changed through the pointer, and the pointer lives until the next insert or erase.
  template <class Same>
  const Cell* find(uint32_t h, Same same) const {
    if (cells_.empty()) return nullptr;
    const size_t mask = cells_.size() - 1;
    for (size_t i = h & mask, distance = 0; !cells_[i].empty(); i = (i + 1) & mask, ++distance) {
      if (cells_[i].hash == h && same(cells_[i])) return &cells_[i];
      if (distance_from_home(i) < distance) break;  // h's cell would have taken this place
    }
    return nullptr;
  }
  template <class Same>
  Cell* find(uint32_t h, Same same) {
    return const_cast<Cell*>(static_cast<const OpenTable&>(*this).find(h, same));
  }

  // Room for `more` cells beyond those held, so that as many inserts cannot fail; a table
  // that holds under an eighth of its cells (after erases) is made smaller, down to a
  // quarter full. Either makes the room or throws std::bad_alloc with the table as it was.
  void make_room(size_t more = 1) {
    const size_t want = used_ + more;
    size_t cells = cells_.empty() ? kFirstCells : cells_.size();
    while (want * 2 > cells) cells *= 2;
    if (want * 8 < cells) {
      while (cells > kFirstCells && want * 4 <= cells / 2) cells /= 2;
    }
    if (cells != cells_.size()) rehash(cells);
  }

  // Whether make_room(more) would grow the table (for a caller that keeps to a budget).
  bool grows(size_t more = 1) const { return cells_.empty() || (used_ + more) * 2 > cells_.size(); }

  // Inserts a cell that is not in the table yet; make_room must have made room for it.
  void insert(const Cell& cell) noexcept {
    VARNEL_ASSERT(!cell.empty() && (used_ + 1) * 2 <= cells_.size());
    put(cells_, cell);
    ++used_;
  }

  // The cell with the hash of `cell` when the table holds one (its hash says all: as in
  // IdMap), else `cell` inserted, into room made by make_room; in one pass.
  Cell* find_or_insert(const Cell& cell) noexcept {
    VARNEL_ASSERT(!cell.empty() && (used_ + 1) * 2 <= cells_.size());
    const size_t mask = cells_.size() - 1;
    size_t i = cell.hash & mask;
    for (size_t distance = 0; !cells_[i].empty(); i = (i + 1) & mask, ++distance) {
      if (cells_[i].hash == cell.hash) return &cells_[i];
      if (distance_from_home(i) < distance) break;  // its place, had it been held
    }
    // Not held: it takes place i, and the cells from there on move along by the rule.
    Cell moving = cells_[i];
    cells_[i] = cell;
    ++used_;
    if (!moving.empty()) put_from(cells_, moving, (i + 1) & mask, distance_from_home_of(moving, i) + 1);
    return &cells_[i];
  }

  // Erases a cell that find gave (and that no insert or erase has moved since): the cells
  // after it that are away from their homes each move back by one.
  void erase(const Cell* cell) noexcept {
    VARNEL_ASSERT(cell >= cells_.data() && cell < cells_.data() + cells_.size() && !cell->empty());
    const size_t mask = cells_.size() - 1;
    size_t gap = static_cast<size_t>(cell - cells_.data());
    for (size_t i = (gap + 1) & mask; !cells_[i].empty() && distance_from_home(i) > 0; i = (i + 1) & mask) {
      cells_[gap] = cells_[i];
      gap = i;
    }
    cells_[gap] = Cell{};
    --used_;
  }

  // Calls f(cell) for every cell held, in no particular order.
  template <class F>
  void for_each(F f) const {
    for (const Cell& c : cells_) {
      if (!c.empty()) f(c);
    }
  }

  // Empties the table and frees its cells.
  void clear() noexcept {
    std::vector<Cell>().swap(cells_);
    used_ = 0;
  }

  size_t memory() const { return sizeof(Cell) * cells_.capacity(); }

 private:
  size_t distance_from_home(size_t i) const { return (i - cells_[i].hash) & (cells_.size() - 1); }

  size_t distance_from_home_of(const Cell& cell, size_t i) const { return (i - cell.hash) & (cells_.size() - 1); }

  // Puts a cell in by the Robin Hood rule: from its home on, it passes the cells at least
  // as far from their homes and takes the place of the first that is nearer, which then
  // goes on in its stead, until an empty cell takes the last; there is one.
  static void put(std::vector<Cell>& cells, Cell cell) noexcept { put_from(cells, cell, cell.hash & (cells.size() - 1), 0); }
  // The same, for a cell already `distance` on from its home, at place `i`.
  static void put_from(std::vector<Cell>& cells, Cell cell, size_t i, size_t distance) noexcept {
    const size_t mask = cells.size() - 1;
    for (;; i = (i + 1) & mask, ++distance) {
      if (cells[i].empty()) {
        cells[i] = cell;
        return;
      }
      const size_t held = (i - cells[i].hash) & mask;
      if (held < distance) {
        std::swap(cells[i], cell);
        distance = held;
      }
    }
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

// A map from 32-bit ids (anything but UINT32_MAX) to 32-bit values, in an OpenTable whose
// cells are the value and the id spread: spread_id(id + 1), a bijection on 32 bits that
// maps only 0 to 0. So a cell's hash is its key too (no compare beyond it, 8 bytes a
// cell), and no id is the empty cell's.
//
// spread_id folds the higher bytes into the low ones, which pick the cell: ids that differ
// only there (a slot number every 2^16, every 256th entry made) still spread over the
// table, while consecutive ids, as ids made one after another are, stay in neighbouring
// cells.
inline uint32_t spread_id(uint32_t x) {
#ifdef VARNEL_FEW_HASHES
  // The test build's spread (see few_hashes), still a bijection that maps only 0 to 0:
  // the halves swapped and the low half inverted, so that every id below 2^16 is homed in
  // the last cell of a table of up to 2^16 cells, and each map is one run that wraps.
  if (x == 0) return 0;
  const uint32_t y = ((x << 16) | (x >> 16)) ^ 0xFFFFu;
  return y == 0 ? 0xFFFFu : y;  // 0xFFFF0000 takes the value 0 would have had
#else
  x ^= x >> 8;
  x ^= x >> 16;
  return x;
#endif
}

class IdMap {
 public:
  size_t size() const { return table_.size(); }
  // The value of `id`, or nullptr; the pointer lives until the next insert or erase.
  const uint32_t* find(uint32_t id) const {
    const Cell* c = table_.find(hash_of(id), always);
    return c == nullptr ? nullptr : &c->value;
  }
  uint32_t* find(uint32_t id) {
    Cell* c = table_.find(hash_of(id), always);
    return c == nullptr ? nullptr : &c->value;
  }
  // Room for `more` inserts that cannot fail; may give spare room back. May throw
  // std::bad_alloc, with the map as it was.
  void make_room(size_t more = 1) { table_.make_room(more); }
  // The value of `id`, added with `value` first when the map does not hold it, in one
  // pass; into room made, so it cannot fail.
  uint32_t& find_or_insert(uint32_t id, uint32_t value) noexcept { return table_.find_or_insert(Cell{hash_of(id), value})->value; }
  // Adds an id the map does not hold, into room made.
  void insert(uint32_t id, uint32_t value) noexcept {
    VARNEL_ASSERT(find(id) == nullptr);
    table_.insert(Cell{hash_of(id), value});
  }
  // Erases an id the map holds.
  void erase(uint32_t id) noexcept {
    const Cell* c = table_.find(hash_of(id), always);
    VARNEL_ASSERT(c != nullptr);
    table_.erase(c);
  }
  size_t memory() const { return table_.memory(); }

 private:
  struct Cell {
    uint32_t hash;  // spread_id(id + 1): the id itself, never 0
    uint32_t value;
    bool empty() const { return hash == 0; }
  };
  static uint32_t hash_of(uint32_t id) {
    VARNEL_ASSERT(id != UINT32_MAX);
    return spread_id(id + 1);
  }
  static bool always(const Cell&) { return true; }

  OpenTable<Cell> table_;
};

}  // namespace varnel
