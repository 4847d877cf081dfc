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

// Every byte of a packed run moves the low bits (a code's last bytes differ most, and they
// are packed highest).
size_t short_hash(uint64_t packed) {
  uint64_t h = packed * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<size_t>(h ^ (h >> 32));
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

bool RunIndex::build(TextView catalogue) {
  // Packed keys stand for the bytes they hold only where no byte is zero; a catalogue is
  // made of member texts cut at their first zero byte and of codes, so it holds none.
  if (std::memchr(catalogue.data(), 0, catalogue.size()) != nullptr) return false;
  RunIndex fresh;
  // Every comma ends a run; each distinct run is kept once, and its id noted per comma in
  // text order. Room for a comma per member of eight bytes and its four zero bytes, about
  // what block files hold; more grows as needed.
  std::vector<uint32_t> run_of_comma;
  run_of_comma.reserve(catalogue.size() / 9 + 16);
  // Runs are found again in one table. A run of up to eight bytes (member codes mostly
  // are) is told apart by its bytes packed into one number, unique as no byte is zero
  // (the empty run packs to 0), and its bytes are never read again; a longer one by a hash
  // of its bytes, compared in full when the hashes agree.
  struct Place {
    uint64_t key = 0;
    uint32_t id_plus_1 = 0;  // 0: free
    uint32_t hashed = 0;     // 1: key is a longer run's hash
  };
  std::vector<Place> places(64);
  size_t used = 0;
  auto slot_of = [](const Place& p) { return short_hash(p.key ^ (p.hashed != 0 ? 0x5bd1e995u : 0)); };
  auto intern_run = [&](TextView r) -> uint32_t {
    Place want;
    want.hashed = r.size() > 8 ? 1 : 0;
    if (want.hashed != 0) {
      want.key = TextInterner::hash(r);
    } else {
      std::memcpy(&want.key, r.data(), r.size());
    }
    if ((used + 1) * 2 > places.size()) {
      std::vector<Place> bigger(places.size() * 2);
      for (const Place& p : places) {
        if (p.id_plus_1 == 0) continue;
        size_t i = slot_of(p) & (bigger.size() - 1);
        while (bigger[i].id_plus_1 != 0) i = (i + 1) & (bigger.size() - 1);
        bigger[i] = p;
      }
      places.swap(bigger);
    }
    const size_t mask = places.size() - 1;
    size_t i = slot_of(want) & mask;
    for (; places[i].id_plus_1 != 0; i = (i + 1) & mask) {
      const Place& p = places[i];
      if (p.key == want.key && p.hashed == want.hashed && (p.hashed == 0 || fresh.runs_.at(p.id_plus_1 - 1) == r)) {
        return p.id_plus_1 - 1;
      }
    }
    const uint32_t id = fresh.runs_.add_new(r);  // runs_ is only stored: this table finds runs
    want.id_plus_1 = id + 1;
    places[i] = want;
    ++used;
    return id;
  };
  const char* base = catalogue.data();
  for (size_t run = 0;;) {
    const void* hit = std::memchr(base + run, ',', catalogue.size() - run);
    if (hit == nullptr) break;
    const size_t comma = static_cast<size_t>(static_cast<const char*>(hit) - base);
    run_of_comma.push_back(intern_run(catalogue.substr(run, comma - run)));
    run = comma + 1;
  }
  std::vector<Place>().swap(places);
  // Per "=", where it is and the first line end after it.
  {
    const std::vector<uint32_t> equals = marks(catalogue, '=', 0);
    const std::vector<uint32_t> line_ends = marks(catalogue, '\r', '\n');
    fresh.equals_.resize(equals.size());
    size_t le = 0;
    for (size_t i = 0; i < equals.size(); ++i) {
      while (le < line_ends.size() && line_ends[le] < equals[i] + 1) ++le;
      Equals& e = fresh.equals_[i];
      e.at = equals[i];
      e.line_end = le < line_ends.size() ? line_ends[le] : kNone;
      const uint32_t length = e.line_end == kNone ? 0 : e.line_end - e.at - 1;
      uint32_t copy = kNone;
      if (length <= kInlineCode) {
        std::memcpy(e.code, catalogue.data() + e.at + 1, length);
        continue;
      }
      // Codes of up to 32 bytes are copied, up to a quarter of the catalogue's size in all.
      if (e.line_end != kNone && length <= 32 && fresh.copies_.size() + length <= catalogue.size() / 4 + 4096) {
        copy = static_cast<uint32_t>(fresh.copies_.size());
        fresh.copies_.append(catalogue.substr(e.at + 1, length));
      }
      std::memcpy(e.code, &copy, sizeof copy);
    }
  }
  // Runs sorted by the last eight bytes read backwards, packed into one number (zero
  // padding sorts a shorter run first, as reversed_less does); only runs equal in those
  // bytes are compared in full.
  std::vector<bool> high_bytes(fresh.runs_.size());  // per run id
  {
    std::vector<std::pair<uint64_t, uint32_t>> keyed(fresh.runs_.size());
    for (uint32_t id = 0; id < fresh.runs_.size(); ++id) {
      const TextView r = fresh.runs_.at(id);
      keyed[id] = {reversed_prefix(r), id};
      high_bytes[id] = std::any_of(r.begin(), r.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    }
    std::sort(keyed.begin(), keyed.end(), [&fresh](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      return reversed_less(fresh.runs_.at(a.second), fresh.runs_.at(b.second));
    });
    fresh.found_id_.resize(keyed.size());
    fresh.sorted_runs_.resize(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i) {
      fresh.sorted_runs_[i].key = keyed[i].first;
      fresh.found_id_[i] = keyed[i].second;
    }
    for (size_t i = 0; i < keyed.size(); i += kSampleStride) fresh.key_samples_.push_back(keyed[i].first);
  }
  // The commas grouped by run id (a counting sort keeps each run's commas ascending), each
  // with the first "=" after it, found by one walk in text order.
  if (run_of_comma.size() >= kHighBytes) return false;
  std::vector<uint32_t> next(fresh.runs_.size() + 1, 0);  // per run id: its next comma's place
  for (uint32_t id : run_of_comma) ++next[id + 1];
  for (size_t i = 1; i < next.size(); ++i) next[i] += next[i - 1];
  for (size_t n = 0; n < fresh.sorted_runs_.size(); ++n) {
    Run& r = fresh.sorted_runs_[n];
    const uint32_t id = fresh.found_id_[n];
    r.commas_begin = next[id];
    r.commas_end = next[id + 1] | (high_bytes[id] ? kHighBytes : 0);
  }
  // The commas again, in the same text order as run_of_comma.
  fresh.commas_.resize(run_of_comma.size());
  size_t eq = 0;
  size_t from = 0;
  for (const uint32_t id : run_of_comma) {
    const auto comma = static_cast<uint32_t>(static_cast<const char*>(std::memchr(base + from, ',', catalogue.size() - from)) - base);
    while (eq < fresh.equals_.size() && fresh.equals_[eq].at < comma + 1) ++eq;
    fresh.commas_[next[id]++] = Comma{comma, static_cast<uint32_t>(eq)};
    from = comma + 1;
  }
  *this = std::move(fresh);
  return true;
}

size_t RunIndex::key_bound(uint64_t key, bool after) const {
  // Sample s stands for sorted key s * stride. With s the first sample past the bound, the
  // bound lies after the sample before it, and no further than sample s's own place.
  const auto sample = after ? std::upper_bound(key_samples_.begin(), key_samples_.end(), key)
                            : std::lower_bound(key_samples_.begin(), key_samples_.end(), key);
  const size_t s = static_cast<size_t>(sample - key_samples_.begin());
  const auto from = sorted_runs_.begin() + static_cast<std::ptrdiff_t>(s == 0 ? 0 : (s - 1) * kSampleStride + 1);
  const auto to = sorted_runs_.begin() + static_cast<std::ptrdiff_t>(std::min(s * kSampleStride, sorted_runs_.size()));
  const auto bound = after ? std::upper_bound(from, to, key, [](uint64_t k, const Run& r) { return k < r.key; })
                           : std::lower_bound(from, to, key, [](const Run& r, uint64_t k) { return r.key < k; });
  return static_cast<size_t>(bound - sorted_runs_.begin());
}

void RunIndex::occurrences(TextView code, std::vector<uint32_t>& out) const {
  out.clear();
  if (code.find('\0') != TextView::npos) return;  // the catalogue holds no zero byte
  // The runs ending with the code are those whose packed key begins with the code's (for a
  // code of eight bytes or fewer: every run in the key range ends with it), and among
  // those whose key equals the code's last eight bytes (for a longer one), they are the
  // ones whose bytes end with it.
  const uint64_t key = reversed_prefix(code);
  const uint64_t last = code.size() >= 8 ? key : code.empty() ? ~uint64_t{0} : key | (~uint64_t{0} >> (8 * code.size()));
  const size_t end = key_bound(last, true);
  size_t runs_found = 0;
  for (size_t n = key_bound(key, false); n < end; ++n) {
    // For a code of up to eight bytes the key range alone says the run ends with it, and in
    // a run of bytes below 0x80 every place is a character start: the run's bytes are read
    // only otherwise.
    const Run& r = sorted_runs_[n];
    if (code.size() > 8 || (r.commas_end & kHighBytes) != 0) {
      const TextView run = runs_.at(found_id_[n]);
      if (code.size() > 8 && !ends_with(run, code)) continue;
      // A comma-ended run starts where stepping restarts, so only its own bytes decide.
      if (!is_character_start(run, 0, run.size() - code.size())) continue;
    }
    for (uint32_t i = r.commas_begin; i < (r.commas_end & ~kHighBytes); ++i) out.push_back(i);
    ++runs_found;
  }
  // Commas are numbered in text order within a run; several runs are merged by position.
  if (runs_found > 1) std::sort(out.begin(), out.end(), [this](uint32_t a, uint32_t b) { return commas_[a].at < commas_[b].at; });
}

BlockPart RunIndex::block_code(TextView catalogue, uint32_t at, uint32_t piece_end, TextView& code) const {
  const uint32_t eq = commas_[at].equals;
  if (eq == equals_.size()) return {BlockPart::kNoLine, 0};
  const Equals& e = equals_[eq];
  if (e.at >= piece_end || e.line_end == kNone || static_cast<uint64_t>(e.line_end) + 2 > piece_end) {
    return {BlockPart::kNoLine, 0};
  }
  const uint32_t length = e.line_end - e.at - 1;
  if (length <= kInlineCode) {
    code = TextView(e.code, length);
  } else {
    uint32_t copy;
    std::memcpy(&copy, e.code, sizeof copy);
    code = copy != kNone ? TextView(copies_).substr(copy, length) : catalogue.substr(e.at + 1, length);
  }
  return {length == 0 ? BlockPart::kNoLine : eq, length};
}

void RunIndex::build_entry(TextView catalogue, TextView code, Text& entry, std::vector<uint32_t>& found,
                           std::vector<BlockPart>& parts) const {
  entry.clear();
  parts.clear();
  occurrences(code, found);
  // The "=" places of the blocks lie far apart: all are asked for at once, so that their
  // reads overlap instead of waiting on one another.
  for (uint32_t f : found) __builtin_prefetch(equals_.data() + commas_[f].equals);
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
  return runs_.memory() + 4 * found_id_.capacity() + sizeof(Run) * sorted_runs_.capacity() +
         sizeof(Comma) * commas_.capacity() + sizeof(Equals) * equals_.capacity() +
         sizeof(uint64_t) * key_samples_.capacity() + copies_.capacity();
}

}  // namespace varnel
