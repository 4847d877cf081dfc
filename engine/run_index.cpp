#include "engine/run_index.h"

#include <algorithm>
#include <cstring>

namespace varnel {
namespace {

// Whether a's bytes read backwards come before b's (a shorter run first when it is a tail).
bool reversed_less(TextView a, TextView b) {
  size_t i = a.size(), j = b.size();
  while (i > 0 && j > 0) {
    const auto ca = static_cast<unsigned char>(a[--i]);
    const auto cb = static_cast<unsigned char>(b[--j]);
    if (ca != cb) return ca < cb;
  }
  return i == 0 && j > 0;
}

// The last eight bytes of t read backwards, the last byte highest; zeros where t is shorter.
uint64_t reversed_prefix(TextView t) {
  uint64_t key = 0;
  for (size_t i = 0; i < 8 && i < t.size(); ++i) {
    key |= static_cast<uint64_t>(static_cast<unsigned char>(t[t.size() - 1 - i])) << (56 - 8 * i);
  }
  return key;
}

bool ends_with(TextView run, TextView code) {
  return run.size() >= code.size() && run.substr(run.size() - code.size()) == code;
}

// Positions of `byte` in text at character starts of the whole text.
std::vector<uint32_t> marks(TextView text, char byte, char next) {
  std::vector<uint32_t> out;
  const char* base = text.data();
  for (size_t at = 0; at < text.size();) {
    const void* hit = std::memchr(base + at, byte, text.size() - at);
    if (hit == nullptr) break;
    const size_t p = static_cast<size_t>(static_cast<const char*>(hit) - base);
    if ((next == 0 || (p + 1 < text.size() && text[p + 1] == next)) && is_character_start(text, 0, p)) {
      out.push_back(static_cast<uint32_t>(p));
    }
    at = p + 1;
  }
  return out;
}

}  // namespace

void RunIndex::build(TextView catalogue) {
  RunIndex fresh;
  // Every comma ends a run; each run is interned, and its id noted per comma in order.
  std::vector<uint32_t> run_of_comma;
  std::vector<uint32_t> comma_at;
  const char* base = catalogue.data();
  size_t run = 0;
  for (;;) {
    const void* hit = std::memchr(base + run, ',', catalogue.size() - run);
    if (hit == nullptr) break;
    const size_t comma = static_cast<size_t>(static_cast<const char*>(hit) - base);
    run_of_comma.push_back(fresh.runs_.intern(catalogue.substr(run, comma - run)));
    comma_at.push_back(static_cast<uint32_t>(comma));
    run = comma + 1;
  }
  // The commas grouped by run (a counting sort keeps each run's commas ascending).
  fresh.run_begin_.assign(fresh.runs_.size() + 1, 0);
  for (uint32_t id : run_of_comma) ++fresh.run_begin_[id + 1];
  for (size_t i = 1; i < fresh.run_begin_.size(); ++i) fresh.run_begin_[i] += fresh.run_begin_[i - 1];
  fresh.commas_.resize(comma_at.size());
  {
    std::vector<uint32_t> next(fresh.run_begin_.begin(), fresh.run_begin_.end() - 1);
    for (size_t i = 0; i < comma_at.size(); ++i) fresh.commas_[next[run_of_comma[i]]++] = comma_at[i];
  }
  {
    // Sorted by the last eight bytes read backwards, packed into one number (the catalogue
    // holds no zero byte, so zero padding sorts a shorter run first, as reversed_less
    // does); only runs equal in those bytes are compared in full.
    std::vector<std::pair<uint64_t, uint32_t>> keyed(fresh.runs_.size());
    for (uint32_t id = 0; id < fresh.runs_.size(); ++id) keyed[id] = {reversed_prefix(fresh.runs_.at(id)), id};
    std::sort(keyed.begin(), keyed.end(), [&fresh](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      return reversed_less(fresh.runs_.at(a.second), fresh.runs_.at(b.second));
    });
    fresh.by_reversed_.resize(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i) fresh.by_reversed_[i] = keyed[i].second;
  }
  fresh.equals_ = marks(catalogue, '=', 0);
  fresh.line_ends_ = marks(catalogue, '\r', '\n');
  // Per comma, the first "=" after it; per "=", the first line end after it: a block code
  // is then found without a search.
  fresh.equals_after_comma_.resize(fresh.commas_.size());
  for (size_t i = 0; i < fresh.commas_.size(); ++i) {
    fresh.equals_after_comma_[i] = static_cast<uint32_t>(
        std::lower_bound(fresh.equals_.begin(), fresh.equals_.end(), fresh.commas_[i] + 1) - fresh.equals_.begin());
  }
  fresh.line_end_after_equals_.resize(fresh.equals_.size());
  {
    size_t le = 0;
    for (size_t i = 0; i < fresh.equals_.size(); ++i) {
      while (le < fresh.line_ends_.size() && fresh.line_ends_[le] < fresh.equals_[i] + 1) ++le;
      fresh.line_end_after_equals_[i] = static_cast<uint32_t>(le);
    }
  }
  *this = std::move(fresh);
}

void RunIndex::occurrences(TextView code, std::vector<uint32_t>& out) const {
  out.clear();
  // The first run whose reversed bytes are not below the code's; the runs ending with the
  // code follow it without a gap.
  auto it = std::partition_point(by_reversed_.begin(), by_reversed_.end(),
                                 [&](uint32_t id) { return reversed_less(runs_.at(id), code); });
  size_t runs_found = 0;
  for (; it != by_reversed_.end(); ++it) {
    const TextView run = runs_.at(*it);
    if (!ends_with(run, code)) break;
    // A comma-ended run starts where stepping restarts, so only its own bytes decide.
    if (!is_character_start(run, 0, run.size() - code.size())) continue;
    for (uint32_t i = run_begin_[*it]; i < run_begin_[*it + 1]; ++i) out.push_back(i);
    ++runs_found;
  }
  // Commas are numbered in text order within a run; several runs are merged by position.
  if (runs_found > 1) std::sort(out.begin(), out.end(), [this](uint32_t a, uint32_t b) { return commas_[a] < commas_[b]; });
}

TextView RunIndex::block_code(TextView catalogue, uint32_t comma, uint32_t piece_end) const {
  const uint32_t eq = equals_after_comma_[comma];
  if (eq == equals_.size() || equals_[eq] >= piece_end) return TextView();
  const uint32_t code_begin = equals_[eq] + 1;
  const uint32_t end = line_end_after_equals_[eq];
  if (end == line_ends_.size() || static_cast<uint64_t>(line_ends_[end]) + 2 > piece_end) return TextView();
  return catalogue.substr(code_begin, line_ends_[end] - code_begin);
}

void RunIndex::build_entry(TextView catalogue, TextView code, Text& entry) const {
  entry.clear();
  std::vector<uint32_t> found;
  occurrences(code, found);
  const size_t length = code.size();
  for (size_t i = 0; i < found.size(); ++i) {
    // The piece after this occurrence runs to the start of the next one, or to the end; an
    // empty last piece is no piece.
    const uint32_t begin = commas_[found[i]] + 1;
    const uint32_t end = i + 1 < found.size() ? static_cast<uint32_t>(commas_[found[i + 1]] - length)
                                              : static_cast<uint32_t>(catalogue.size());
    if (i + 1 == found.size() && begin == end) break;
    entry.append(block_code(catalogue, found[i], end)).push_back(',');
  }
  entry.append(code).push_back(';');
}

size_t RunIndex::memory() const {
  return runs_.memory() + 4 * (run_begin_.capacity() + commas_.capacity() + by_reversed_.capacity() +
                               equals_.capacity() + line_ends_.capacity() + equals_after_comma_.capacity() +
                               line_end_after_equals_.capacity());
}

}  // namespace varnel
