/*
 * Gives each distinct code a number through a hash table with linear probing, whose size starts at
 * 16 and only doubles, so the mask in place_of works. add and find both go through place_of, which
 * stops at the code's own place or at a free one; add keeps enough places free for that walk to
 * end.
 */
#include "code_set.h"

namespace varnel_sim {

uint64_t CodeSet::hash(std::string_view code) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a: codes are short
  for (unsigned char c : code) h = (h ^ c) * 1099511628211ull;
  return h ^ (h >> 29);
}

size_t CodeSet::place_of(std::string_view code, uint64_t h) const {
  const size_t mask = places_.size() - 1;
  const uint64_t bits = h >> 32;
  for (size_t at = h & mask;; at = (at + 1) & mask) {
    const uint64_t place = places_[at];
    if (place == 0) return at;
    if (place >> 32 == bits && this->code(static_cast<uint32_t>(place) - 1) == code) return at;
  }
}

uint32_t CodeSet::find(std::string_view code) const {
  const uint64_t place = places_[place_of(code, hash(code))];
  return place == 0 ? kAbsent : static_cast<uint32_t>(place) - 1;
}

uint32_t CodeSet::add(std::string_view code, bool* added) {
  const uint64_t h = hash(code);
  size_t at = place_of(code, h);
  if (added != nullptr) *added = places_[at] == 0;
  if (places_[at] != 0) return static_cast<uint32_t>(places_[at]) - 1;
  const uint32_t number = static_cast<uint32_t>(size());
  bytes_.append(code);
  starts_.push_back(static_cast<uint32_t>(bytes_.size()));
  // starts_ has one entry more than there are codes, so the 8th code (2 * 9 > 16) doubles the
  // table to 32. The mask changes with it, so earlier codes are placed again and `at` is looked up
  // afresh.
  if (2 * starts_.size() > places_.size()) {  // at most half full
    places_.assign(2 * places_.size(), 0);
    for (uint32_t n = 0; n < number; ++n) {
      const uint64_t hn = hash(this->code(n));
      places_[place_of(this->code(n), hn)] = (hn >> 32) << 32 | (n + 1);
    }
    at = place_of(code, h);
  }
  places_[at] = (h >> 32) << 32 | (number + 1);
  return number;
}

}  // namespace varnel_sim
