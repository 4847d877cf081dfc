#include "engine/run_index.h"

#include <algorithm>
#include <cstring>

#include "engine/open_table.h"
#include "text/characters.h"
#include "text/search_kernel.h"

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
// Where no byte is zero, keys order as reversed_less does on those bytes.
uint64_t sort_key(TextView t) {
  uint64_t key = 0;
  for (size_t i = 0; i < 8 && i < t.size(); ++i) {
    key |= static_cast<uint64_t>(static_cast<unsigned char>(t[t.size() - 1 - i])) << (56 - 8 * i);
  }
  return key;
}

bool ends_with(TextView run, TextView code) {
  return run.size() >= code.size() && run.substr(run.size() - code.size()) == code;
}

// Calls f(run, comma) for every comma of the text, in text order, with the run it ends:
// the bytes since the comma before (or the start), until f gives false.
template <class F>
void for_each_comma(TextView text, F f) {
  const char* base = text.data();
  for (size_t run = 0;;) {
    const void* hit = std::memchr(base + run, ',', text.size() - run);
    if (hit == nullptr) return;
    const size_t comma = static_cast<size_t>(static_cast<const char*>(hit) - base);
    if (!f(text.substr(run, comma - run), comma)) return;
    run = comma + 1;
  }
}

// Positions of `byte` (followed by `next`, unless next is 0) at character starts of the
// whole text; `most` is how many times the byte occurs.
std::vector<uint32_t> marks(TextView text, char byte, char next, size_t most) {
  std::vector<uint32_t> out;
  out.reserve(most);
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

// A run while the index is built. A run of up to eight bytes (member codes mostly are) is
// told apart by its bytes packed into one number, unique as the catalogue holds no zero
// byte, so that its bytes are not read again when it comes back; a longer one (packed as
// kLongRun, which no short run packs to) by its bytes, compared in full when the hashes
// agree. Most of the catalogue's commas are then placed without a byte compare. Buys 8%
// of the cold refresh at W x 4 through the DLL (docs/engine_tour.md, "What the speed-ups
// buy").
struct RunCell {
  uint32_t hash;
  uint32_t id_plus_1;  // 0: empty
  uint64_t packed;
  bool empty() const { return id_plus_1 == 0; }
};
// A first byte zero before seven that are not (the machines we build for are little-endian:
// the first byte is the lowest): a short run's packing has no zero before a byte that is not.
constexpr uint64_t kLongRun = ~uint64_t{0} << 8;

uint64_t packing(TextView run) {
  if (run.size() > 8) return kLongRun;
  uint64_t packed = 0;
  std::memcpy(&packed, run.data(), run.size());
  return packed;
}

}  // namespace

IndexBuild RunIndex::build(TextView catalogue, size_t budget) {
  // Packed keys stand for the bytes they hold only where no byte is zero; a catalogue is
  // made of member texts cut at their first zero byte and of codes, so it holds none.
  if (catalogue.size() >= UINT32_MAX || std::memchr(catalogue.data(), 0, catalogue.size()) != nullptr) {
    return IndexBuild::not_indexable;
  }
  const size_t commas = kernel::count_byte(catalogue, ',');
  const size_t equals = kernel::count_byte(catalogue, '=');
  const size_t returns = kernel::count_byte(catalogue, '\r');
  if (commas >= kMaxCommas) return IndexBuild::not_indexable;
  // Each step's peak, from what is known before it: the per-comma arrays, then per "="
  // and per run. The runs' own share is checked as it grows (find_runs).
  const size_t per_comma = sizeof(uint32_t) * commas;  // run_of_comma
  if (per_comma > budget) return IndexBuild::over_budget;
  RunIndex fresh;
  std::vector<uint32_t> run_of_comma;
  run_of_comma.reserve(commas);
  if (!fresh.find_runs(catalogue, run_of_comma, per_comma, budget)) return IndexBuild::over_budget;
  const size_t runs = fresh.runs_.size();
  const size_t held = per_comma + fresh.runs_.memory();
  const size_t marking = sizeof(uint32_t) * (equals + returns) + sizeof(Equals) * equals;
  const size_t sorting = (sizeof(std::pair<uint64_t, uint32_t>) + sizeof(Run) + sizeof(uint32_t)) * runs;
  const size_t grouping = sizeof(Run) * runs + sizeof(uint32_t) * runs + 2 * sizeof(uint32_t) * (runs + 1) +
                          sizeof(Comma) * commas;
  // equals_ stays from the marking on; each step's own arrays come and go.
  const size_t peak = held + sizeof(Equals) * equals + std::max({marking - sizeof(Equals) * equals, sorting, grouping});
  if (peak > budget) return IndexBuild::over_budget;
  fresh.mark_equals(catalogue, equals, returns);
  fresh.sort_runs();
  fresh.group_commas(catalogue, run_of_comma);
  fresh.built_ = true;
  *this = std::move(fresh);
  return IndexBuild::built;
}

bool RunIndex::find_runs(TextView catalogue, std::vector<uint32_t>& run_of_comma, size_t held, size_t budget) {
  OpenTable<RunCell> table;
  bool within = true;
  for_each_comma(catalogue, [&](TextView run, size_t) {
    const RunCell want{hash_bytes(run), 0, packing(run)};
    const RunCell* known = table.find(want.hash, [&](const RunCell& c) {
      return c.packed == want.packed && (want.packed != kLongRun || runs_.at(c.id_plus_1 - 1) == run);
    });
    if (known != nullptr) {
      VARNEL_ASSERT(runs_.at(known->id_plus_1 - 1) == run);
      run_of_comma.push_back(known->id_plus_1 - 1);
      return true;
    }
    // A buffer that grows holds its old bytes and twice as many new ones for a moment (and
    // a first one, a few KB).
    const bool table_grows = table.grows(), runs_grow = runs_.grows(run.size());
    if (table_grows || runs_grow) {
      const size_t peak = held + (table_grows ? 3 : 1) * table.memory() + (runs_grow ? 3 : 1) * runs_.memory() + 4096;
      if (peak > budget) {
        within = false;
        return false;
      }
    }
    table.make_room();
    const uint32_t id = runs_.add(run);
    table.insert(RunCell{want.hash, id + 1, want.packed});
    run_of_comma.push_back(id);
    return true;
  });
  return within;
}

void RunIndex::mark_equals(TextView catalogue, size_t equal_bytes, size_t return_bytes) {
  const std::vector<uint32_t> equals = marks(catalogue, '=', 0, equal_bytes);
  const std::vector<uint32_t> line_ends = marks(catalogue, '\r', '\n', return_bytes);
  equals_.resize(equals.size());
  size_t le = 0;
  for (size_t i = 0; i < equals.size(); ++i) {
    while (le < line_ends.size() && line_ends[le] <= equals[i]) ++le;
    Equals& e = equals_[i];
    e = Equals{equals[i], le < line_ends.size() ? line_ends[le] : kNone, {}};
    if (e.line_end == kNone) continue;
    const uint32_t length = e.line_end - e.at - 1;
    if (length <= sizeof e.code) std::memcpy(e.code, catalogue.data() + e.at + 1, length);
  }
}

void RunIndex::sort_runs() {
  // By the packed key first; only runs equal in their last eight bytes are compared in full.
  std::vector<std::pair<uint64_t, uint32_t>> keyed(runs_.size());
  for (uint32_t id = 0; id < runs_.size(); ++id) keyed[id] = {sort_key(runs_.at(id)), id};
  std::sort(keyed.begin(), keyed.end(), [this](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return reversed_less(runs_.at(a.second), runs_.at(b.second));
  });
  sorted_runs_.resize(keyed.size());
  run_of_sorted_.resize(keyed.size());
  for (size_t n = 0; n < keyed.size(); ++n) {
    sorted_runs_[n] = Run{keyed[n].first, 0, 0};
    run_of_sorted_[n] = keyed[n].second;
  }
#if VARNEL_CHECKS
  for (size_t n = 1; n < sorted_runs_.size(); ++n) {
    VARNEL_ASSERT(reversed_less(runs_.at(run_of_sorted_[n - 1]), runs_.at(run_of_sorted_[n])));
  }
#endif
}

void RunIndex::group_commas(TextView catalogue, const std::vector<uint32_t>& run_of_comma) {
  // A counting sort by run id keeps each run's commas in text order: first_comma[id] is
  // where run id's commas begin in commas_, first_comma[id + 1] where they end.
  std::vector<uint32_t> first_comma(runs_.size() + 1, 0);
  for (const uint32_t id : run_of_comma) ++first_comma[id + 1];
  for (size_t i = 1; i < first_comma.size(); ++i) first_comma[i] += first_comma[i - 1];
  for (size_t n = 0; n < sorted_runs_.size(); ++n) {
    Run& r = sorted_runs_[n];
    r.commas_begin = first_comma[run_of_sorted_[n]];
    r.commas_end |= first_comma[run_of_sorted_[n] + 1];
  }
  // The commas again, in the text order of run_of_comma, each with the first "=" after it,
  // put at the next free place of its run's range.
  std::vector<uint32_t> next_place(first_comma.begin(), first_comma.end() - 1);
  commas_.resize(run_of_comma.size());
  size_t eq = 0;
  size_t n = 0;
  for_each_comma(catalogue, [&](TextView, size_t comma) {
    while (eq < equals_.size() && equals_[eq].at <= comma) ++eq;
    commas_[next_place[run_of_comma[n]]++] = Comma{static_cast<uint32_t>(comma), eq < equals_.size() ? static_cast<uint32_t>(eq) : kNone};
    ++n;
    return true;
  });
  VARNEL_ASSERT(n == run_of_comma.size());
}

size_t RunIndex::first_sorted_at_or_after(uint64_t key) const {
  const auto at = std::lower_bound(sorted_runs_.begin(), sorted_runs_.end(), key,
                                   [](const Run& r, uint64_t k) { return r.sort_key < k; });
  return static_cast<size_t>(at - sorted_runs_.begin());
}

void RunIndex::occurrences(TextView code, std::vector<uint32_t>& out) const {
  out.clear();
  if (code.find('\0') != TextView::npos) return;  // the catalogue holds no zero byte
  // The runs ending with the code are those whose packed key begins with the code's (for a
  // code of eight bytes or fewer: every run in the key range ends with it), and among
  // those whose key equals the code's last eight bytes (for a longer one), they are the
  // ones whose bytes end with it.
  const uint64_t key = sort_key(code);
  const uint64_t last = code.size() >= 8 ? key : code.empty() ? ~uint64_t{0} : key | (~uint64_t{0} >> (8 * code.size()));
  size_t runs_found = 0;
  for (size_t n = first_sorted_at_or_after(key); n < sorted_runs_.size() && sorted_runs_[n].sort_key <= last; ++n) {
    // For a code of up to eight bytes the key range alone says the run ends with it.
    const Run& r = sorted_runs_[n];
    const TextView run = runs_.at(run_of_sorted_[n]);
    if (code.size() > 8 && !ends_with(run, code)) continue;
    // A comma-ended run starts where stepping restarts, so only its own bytes decide.
    if (!is_character_start(run, 0, run.size() - code.size())) continue;
    VARNEL_ASSERT(ends_with(run, code));
    for (uint32_t i = r.commas_begin; i < r.commas_end; ++i) out.push_back(i);
    ++runs_found;
  }
  // Commas are in text order within a run; several runs are merged by position.
  if (runs_found > 1) std::sort(out.begin(), out.end(), [this](uint32_t a, uint32_t b) { return commas_[a].at < commas_[b].at; });
}

BlockPart RunIndex::block_code(TextView catalogue, uint32_t at, uint32_t piece_end, TextView& code) const {
  const uint32_t eq = commas_[at].equals;
  if (eq == kNone) return {kNone, 0};
  const Equals& e = equals_[eq];
  if (e.at >= piece_end || e.line_end == kNone || static_cast<uint64_t>(e.line_end) + 2 > piece_end) return {kNone, 0};
  const uint32_t length = e.line_end - e.at - 1;
  code = length <= sizeof e.code ? TextView(e.code, length) : catalogue.substr(e.at + 1, length);
  VARNEL_ASSERT(code == catalogue.substr(e.at + 1, length));
  return {length == 0 ? kNone : eq, length};
}

void RunIndex::build_entry(TextView catalogue, TextView code, Text& entry, std::vector<uint32_t>& found,
                           std::vector<BlockPart>& parts) const {
  VARNEL_ASSERT(answers(code));
  entry.clear();
  parts.clear();
  occurrences(code, found);
  const size_t length = code.size();
  for (size_t i = 0; i < found.size(); ++i) {
    // The piece after this occurrence runs to the start of the next one, or to the end; an
    // empty last piece is no piece.
    const uint32_t begin = commas_[found[i]].at + 1;
    const uint32_t end = i + 1 < found.size() ? static_cast<uint32_t>(commas_[found[i + 1]].at - length)
                                              : static_cast<uint32_t>(catalogue.size());
    if (i + 1 == found.size() && begin == end) break;
    TextView block;
    const BlockPart part = block_code(catalogue, found[i], end, block);
    entry.append(block).push_back(',');
    parts.push_back(part);
  }
  entry.append(code).push_back(';');
}

size_t RunIndex::memory() const {
  return runs_.memory() + sizeof(uint32_t) * run_of_sorted_.capacity() + sizeof(Run) * sorted_runs_.capacity() +
         sizeof(Comma) * commas_.capacity() + sizeof(Equals) * equals_.capacity();
}

}  // namespace varnel
