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
  fresh.by_reversed_.resize(fresh.runs_.size());
  for (uint32_t id = 0; id < fresh.runs_.size(); ++id) fresh.by_reversed_[id] = id;
  std::sort(fresh.by_reversed_.begin(), fresh.by_reversed_.end(),
            [&fresh](uint32_t a, uint32_t b) { return reversed_less(fresh.runs_.at(a), fresh.runs_.at(b)); });
  fresh.equals_ = marks(catalogue, '=', 0);
  fresh.line_ends_ = marks(catalogue, '\r', '\n');
  *this = std::move(fresh);
}

void RunIndex::occurrence_commas(TextView code, std::vector<uint32_t>& out) const {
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
    out.insert(out.end(), commas_.begin() + run_begin_[*it], commas_.begin() + run_begin_[*it + 1]);
    ++runs_found;
  }
  if (runs_found > 1) std::sort(out.begin(), out.end());
}

TextView RunIndex::block_code(TextView catalogue, uint32_t piece_begin, uint32_t piece_end) const {
  const auto eq = std::lower_bound(equals_.begin(), equals_.end(), piece_begin);
  if (eq == equals_.end() || *eq >= piece_end) return TextView();
  const uint32_t code_begin = *eq + 1;
  const auto end = std::lower_bound(line_ends_.begin(), line_ends_.end(), code_begin);
  if (end == line_ends_.end() || static_cast<uint64_t>(*end) + 2 > piece_end) return TextView();
  return catalogue.substr(code_begin, *end - code_begin);
}

void RunIndex::build_entry(TextView catalogue, TextView code, Text& entry) const {
  entry.clear();
  std::vector<uint32_t> commas;
  occurrence_commas(code, commas);
  const size_t length = code.size();
  for (size_t i = 0; i < commas.size(); ++i) {
    // The piece after this occurrence runs to the start of the next one, or to the end; an
    // empty last piece is no piece.
    const uint32_t begin = commas[i] + 1;
    const uint32_t end = i + 1 < commas.size() ? static_cast<uint32_t>(commas[i + 1] - length)
                                               : static_cast<uint32_t>(catalogue.size());
    if (i + 1 == commas.size() && begin == end) break;
    entry.append(block_code(catalogue, begin, end)).push_back(',');
  }
  entry.append(code).push_back(';');
}

size_t RunIndex::memory() const {
  return runs_.memory() + 4 * (run_begin_.capacity() + commas_.capacity() + by_reversed_.capacity() +
                               equals_.capacity() + line_ends_.capacity());
}

}  // namespace varnel
