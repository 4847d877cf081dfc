#include "engine/gather_index.h"

#include <algorithm>

#include "engine/block_code.h"
#include "text/search_kernel.h"

namespace varnel {
namespace {

bool is_separator(char c) { return c == ',' || c == '=' || c == '\r' || c == '\n'; }

// How many prefixes the index may hold for a pending text of n bytes: far more than block
// codes ever need (about five per line), far less than a pathological text would ask. Its
// table, 12 bytes a cell and at most half full, then holds at most 4.5 bytes per byte of
// pending text and 288 KB, at its peak, while it doubles (about 3.4 per byte on a market's
// text, whose prefixes fill the table as much as any); tests/alloc measures it.
size_t budget(size_t n) { return n / 16 + 4096; }

}  // namespace

bool GatherIndex::answers(TextView code) const {
  if (given_up_ || code.size() > kLongestCode || !is_block_code(code)) return false;
  return std::none_of(code.begin(), code.end(), is_separator);
}

bool GatherIndex::contains(TextView pending, TextView code) const {
  VARNEL_ASSERT(answers(code));
  const Cell* found = table_.find(hash_bytes(code), [&](const Cell& c) {
    return c.length == code.size() && pending.substr(c.begin, c.length) == code;
  });
  return found != nullptr;
}

void GatherIndex::give_up() noexcept {
  given_up_ = true;
  table_.clear();
}

void GatherIndex::add_line(TextView pending, size_t line_begin) noexcept {
  if (given_up_) return;
  if (pending.size() > UINT32_MAX) return give_up();
  try {
    // Every block code prefix at a character start of the line (which starts where the
    // line before ended with "\n", so stepping from it agrees with stepping from the text's
    // start). A separator is below 0x80, so each token starts at a character start too.
    for (size_t p = kernel::find_from(pending, kBlockCodePrefix, line_begin, false); p != kernel::npos;
         p = kernel::find_from(pending, kBlockCodePrefix, p + 1, false)) {
      if (!add_prefixes(pending, p)) return give_up();  // over the budget
    }
  } catch (...) {
    give_up();  // out of memory; half a line indexed would answer wrongly: scan from now on
  }
}

bool GatherIndex::add_prefixes(TextView pending, size_t begin) {
  const size_t first = begin + kBlockCodePrefix.size();
  for (size_t end = first; end <= pending.size() && end <= begin + kLongestCode; ++end) {
    if (end > first && is_separator(pending[end - 1])) break;
    const TextView prefix = pending.substr(begin, end - begin);
    const uint32_t h = hash_bytes(prefix);
    const auto same = [&](const Cell& c) { return c.length == prefix.size() && pending.substr(c.begin, c.length) == prefix; };
    if (table_.find(h, same) != nullptr) continue;
    if (table_.size() >= budget(pending.size())) return false;
    table_.make_room();
    table_.insert(Cell{h, static_cast<uint32_t>(begin), static_cast<uint32_t>(prefix.size())});
  }
  return true;
}

}  // namespace varnel
