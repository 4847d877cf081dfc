#include "engine/gather_index.h"

#include <algorithm>
#include <new>

#include "text/search_kernel.h"

namespace varnel {
namespace {

bool is_separator(char c) { return c == ',' || c == '=' || c == '\r' || c == '\n'; }

// FNV-1a, so that every prefix's hash extends the one before by a byte.
constexpr uint32_t kHashStart = 2166136261u;
inline uint32_t hash_step(uint32_t h, char c) { return (h ^ static_cast<unsigned char>(c)) * 16777619u; }

// How many prefixes the index may hold for a pending text of n bytes: far more than block
// codes ever need (about five per line), far less than a pathological text would ask, and
// never more than about 2^20 (24 MB of table).
size_t budget(size_t n) { return std::min<size_t>(n / 16 + 4096, size_t{1} << 20); }

}  // namespace

bool GatherIndex::answers(TextView code) const {
  if (given_up_ || code.size() > kLongestCode || code.substr(0, 3) != "993") return false;
  for (char c : code) {
    if (is_separator(c)) return false;
  }
  return true;
}

bool GatherIndex::contains(TextView pending, TextView code) const {
  if (table_.empty() || code.empty()) return false;
  uint32_t h = kHashStart;
  for (char c : code) h = hash_step(h, c);
  const size_t mask = table_.size() - 1;
  for (size_t i = h & mask; table_[i].length != 0; i = (i + 1) & mask) {
    const Prefix& p = table_[i];
    if (p.hash == h && p.length == code.size() && pending.substr(p.begin, p.length) == code) return true;
  }
  return false;
}

void GatherIndex::give_up() noexcept {
  given_up_ = true;
  std::vector<Prefix>().swap(table_);
  used_ = 0;
}

void GatherIndex::add_line(TextView pending, size_t line_begin) noexcept {
  if (given_up_) return;
  if (pending.size() > UINT32_MAX) return give_up();
  try {
    // Every "993" at a character start of the line (which starts where the line before
    // ended with "\n", so stepping from it agrees with stepping from the text's start). A
    // separator is below 0x80, so each token starts at a character start too.
    for (size_t p = kernel::find_from(pending, "993", line_begin, false); p != kernel::npos;
         p = kernel::find_from(pending, "993", p + 1, false)) {
      add(pending, p);
    }
    if (used_ > budget(pending.size())) give_up();
  } catch (...) {
    give_up();  // half a line indexed would answer wrongly: scan from now on
  }
}

void GatherIndex::add(TextView pending, size_t begin) {
  // Every prefix of the token's rest from `begin`, three bytes or more.
  uint32_t h = kHashStart;
  for (size_t k = begin; k < pending.size() && k < begin + kLongestCode && !is_separator(pending[k]); ++k) {
    h = hash_step(h, pending[k]);
    if (k >= begin + 2) insert(pending, h, static_cast<uint32_t>(begin), static_cast<uint32_t>(k + 1 - begin));
  }
}

void GatherIndex::insert(TextView pending, uint32_t hash, uint32_t begin, uint32_t length) {
  if ((used_ + 1) * 2 > table_.size()) grow(table_.empty() ? 1024 : table_.size() * 2);
  const size_t mask = table_.size() - 1;
  size_t i = hash & mask;
  for (; table_[i].length != 0; i = (i + 1) & mask) {
    const Prefix& p = table_[i];
    if (p.hash == hash && p.length == length && pending.substr(p.begin, length) == pending.substr(begin, length)) return;
  }
  table_[i] = Prefix{hash, begin, length};
  ++used_;
  if (used_ > budget(pending.size())) throw std::bad_alloc();  // caught in add_line: gives up
}

void GatherIndex::grow(size_t places) {
  std::vector<Prefix> bigger(places);
  const size_t mask = places - 1;
  for (const Prefix& p : table_) {
    if (p.length == 0) continue;
    size_t i = p.hash & mask;
    while (bigger[i].length != 0) i = (i + 1) & mask;
    bigger[i] = p;
  }
  table_.swap(bigger);
}

}  // namespace varnel
