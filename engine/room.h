// room.h — the engine's one rule for growing a buffer: room made before it is needed,
// geometrically, so that what follows cannot fail and n appends cost O(n) in all.
//
//   reserve_more(v, 3);   // may throw std::bad_alloc, v unchanged
//   v.push_back(a); ...   // three appends that cannot fail
//
// Works for std::vector and std::string alike.
#pragma once

#include <algorithm>
#include <cstddef>

namespace varnel {

// Room for `more` members beyond v's size. When it must grow, the capacity at least
// doubles (and is never below 16), so that growth is amortised. Either makes the room or
// throws std::bad_alloc with v as it was.
template <class V>
void reserve_more(V& v, size_t more = 1) {
  if (v.capacity() - v.size() >= more) return;
  v.reserve(std::max({v.size() + more, v.capacity() * 2, size_t{16}}));
}

// Makes v[index] exist, the members added being `fill`, with room grown as above.
template <class V, class T>
void cover(V& v, size_t index, const T& fill) {
  if (index < v.size()) return;
  reserve_more(v, index + 1 - v.size());
  v.resize(index + 1, fill);
}

// Gives back the room of a buffer that holds under a quarter of its capacity (after its
// members were dropped), keeping twice what it holds. May throw std::bad_alloc, with v as
// it was.
template <class V>
void give_back_room(V& v) {
  if (v.capacity() <= 64 || v.size() * 4 >= v.capacity()) return;
  V smaller;
  smaller.reserve(v.size() * 2);
  smaller.assign(v.begin(), v.end());
  v.swap(smaller);
}

}  // namespace varnel
