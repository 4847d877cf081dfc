#include "engine/gather_index.h"

#include <new>

namespace varnel {
namespace {

bool is_separator(char c) { return c == ',' || c == '=' || c == '\r' || c == '\n'; }

// FNV-1a, so that every prefix's hash extends the one before by a byte.
constexpr uint32_t kHashStart = 2166136261u;
inline uint32_t hash_step(uint32_t h, char c) { return (h ^ static_cast<unsigned char>(c)) * 16777619u; }

// How many prefixes the index may hold for a pending text of n bytes: far more than block
// codes ever need (about five per line), far less than a pathological text would ask.
size_t budget(size_t n) { return n / 4 + 4096; }

}  // namespace

bool GatherIndex::answers(TextView code) const {
  if (given_up_ || code.size() > kLongestCode) return false;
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
    size_t token = line_begin;
    for (size_t i = line_begin; i <= pending.size(); ++i) {
      if (i < pending.size() && !is_separator(pending[i])) continue;
      add(pending, token, i);
      token = i + 1;
    }
    if (used_ > budget(pending.size())) give_up();
  } catch (...) {
    give_up();  // half a line indexed would answer wrongly: scan from now on
  }
}

void GatherIndex::add(TextView pending, size_t begin, size_t end) {
  for (size_t j = begin; j + 3 <= end;) {
    if (pending[j] == '9' && pending[j + 1] == '9' && pending[j + 2] == '3') {
      uint32_t h = kHashStart;
      for (size_t k = j; k < end && k < j + kLongestCode; ++k) {
        h = hash_step(h, pending[k]);
        if (k >= j + 2) insert(pending, h, static_cast<uint32_t>(j), static_cast<uint32_t>(k + 1 - j));
      }
    }
    j += static_cast<unsigned char>(pending[j]) >= 0x80 ? 2 : 1;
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
