#include "engine/slot.h"

#include <algorithm>

#include "engine/room.h"
#include "text/search_kernel.h"

namespace varnel {

void file_entry_by_scan(Text& slot, TextView entry) {
  if (slot.empty()) {
    slot.assign(entry);
    return;
  }
  const size_t m = entry.size();
  size_t count = 0;
  size_t last_end = 0;
  size_t previous_end = 0;
  size_t from = 0;
  for (;;) {
    const size_t q = kernel::find_from(slot, entry, from, false);
    if (q == kernel::npos) break;
    if (q != 0 && slot[q - 1] != ';') {  // inside another entry: not this stock's
      from = q + 1;
      continue;
    }
    ++count;
    previous_end = last_end;
    last_end = q + m;
    from = last_end;
  }
  if (count == 0) {
    slot.reserve(slot.size() + m);
    slot.append(entry);
  } else if (last_end < slot.size()) {
    slot.reserve(slot.size() - last_end + m);  // so that the append below cannot fail
    slot.erase(0, last_end);
    slot.append(entry);
  } else if (count > 1) {
    slot.erase(0, previous_end);
  }
}

int32_t count_block_by_scan(TextView slot, TextView code) {
  Text needle;
  needle.reserve(code.size() + 1);
  needle.append(code).push_back(',');
  return count_occurrences(slot, needle, true);
}

struct Slot::Body {
  // Plain form: the text itself.
  bool plain = false;
  Text text;
  Text prepared;  // a plain filing's result, made by prepare_filing
  bool prepared_plain = false;  // whether the filing prepared is a plain one

  // Sequence form: the held entry ids from `head` on, the oldest first. Each member has a
  // number: the one at `head` has `first_number`, later ones count up from it (modulo 2^32,
  // which is unambiguous while fewer than 2^32 are held).
  std::vector<uint32_t> sequence;
  size_t head = 0;
  uint32_t first_number = 0;
  IdMap place;       // per held entry id: its member's number
  IdMap key_counts;  // per key id that a held entry holds: how many runs of held entries it stands for

  size_t held() const { return sequence.size() - head; }
  uint32_t end_number() const { return first_number + static_cast<uint32_t>(held()); }
  // The sequence form's invariant for one id: `place` names the member that holds it.
  bool agrees(uint32_t id) const {
    const uint32_t* n = place.find(id);
    return n != nullptr && *n - first_number < held() && sequence[head + (*n - first_number)] == id;
  }

  // Drops the oldest member.
  void drop_first(EntryTable& entries) noexcept {
    VARNEL_ASSERT(held() > 0 && agrees(sequence[head]));
    const uint32_t id = sequence[head++];
    ++first_number;
    place.erase(id);
    for (const uint32_t* k = entries.keys_begin(id); k != entries.keys_end(id); ++k) {
      uint32_t* count = key_counts.find(*k);
      VARNEL_ASSERT(count != nullptr && *count > 0);
      if (--*count == 0) key_counts.erase(*k);
    }
    entries.release(id);
  }
  // Appends an entry not held, into room made by prepare_filing.
  void append(uint32_t id, EntryTable& entries) noexcept {
    VARNEL_ASSERT(place.find(id) == nullptr && sequence.size() < sequence.capacity());
    place.insert(id, end_number());
    sequence.push_back(id);
    for (const uint32_t* k = entries.keys_begin(id); k != entries.keys_end(id); ++k) ++key_counts.find_or_insert(*k, 0);
    entries.hold(id);
  }
  // Moves the oldest member to the end, as filing it again does when it is not the only
  // one; `number` is its place's value. No count changes. Into room made.
  void rotate(uint32_t& number) noexcept {
    VARNEL_ASSERT(held() > 1 && number == first_number && sequence.size() < sequence.capacity());
    number = end_number();
    sequence.push_back(sequence[head++]);
    ++first_number;
  }
  // Releases every entry held and frees the sequence form's memory.
  void drop_sequence(EntryTable& entries) noexcept {
    for (size_t i = head; i < sequence.size(); ++i) entries.release(sequence[i]);
    std::vector<uint32_t>().swap(sequence);
    head = 0;
    place = IdMap();
    key_counts = IdMap();
  }
};

Slot::Slot() noexcept = default;
Slot::~Slot() = default;
Slot::Slot(Slot&&) noexcept = default;
Slot& Slot::operator=(Slot&&) noexcept = default;

bool Slot::empty() const {
  if (body_ == nullptr) return true;
  return body_->plain ? body_->text.empty() : body_->held() == 0;
}

Text Slot::text(const EntryTable& entries) const {
  if (body_ == nullptr) return Text();
  if (body_->plain) return body_->text;
  size_t size = 0;
  for (size_t i = body_->head; i < body_->sequence.size(); ++i) size += entries.text(body_->sequence[i]).size();
  Text out;
  out.reserve(size);
  for (size_t i = body_->head; i < body_->sequence.size(); ++i) out.append(entries.text(body_->sequence[i]));
  return out;
}

void Slot::clear(EntryTable& entries) noexcept {
  stamp_ = 0;
  if (body_ == nullptr) return;
  if (!body_->plain) body_->drop_sequence(entries);
  body_.reset();
}

namespace {
// An entry the sequence form can hold: its only ";" is its last byte.
bool single_entry(TextView entry) { return !entry.empty() && entry.find(';') == entry.size() - 1; }
}  // namespace

void Slot::prepare_filing(const EntryRef& entry, const EntryTable& entries, EnginePaths paths) {
  if (body_ == nullptr) body_ = std::make_unique<Body>();
  Body& b = *body_;
  const bool sequence_form = paths == EnginePaths::indexed && !b.plain && entry.id != kNone && entries.single(entry.id);
  VARNEL_ASSERT(entry.id == kNone || entries.single(entry.id) == single_entry(entry.text));
  b.prepared_plain = !sequence_form;
  if (sequence_form) {
    VARNEL_ASSERT(entry.text == entries.text(entry.id));
    b.place.make_room(1);
    b.key_counts.make_room(entries.key_count(entry.id));
    // Dropped members are moved out once they are half the vector, so each is moved at
    // most once; room is given back once the members held fill under a quarter of it.
    if (b.head > 0 && b.head * 2 >= b.sequence.size()) {
      b.sequence.erase(b.sequence.begin(), b.sequence.begin() + static_cast<std::ptrdiff_t>(b.head));
      b.head = 0;
    }
    give_back_room(b.sequence);
    reserve_more(b.sequence);
    return;
  }
  // The plain form: the filing's result, made now.
  Text result = empty() ? Text() : text(entries);
  file_entry_by_scan(result, entry.text);
  b.prepared.swap(result);
}

void Slot::file_prepared(const EntryRef& entry, EntryTable& entries, int32_t now, ScanCounts& scans) noexcept {
  Body& b = *body_;
  stamp_ = now;
  if (b.prepared_plain) {
    ++scans.filing;
    // Plain from now on (a sequence held so far is in the prepared text).
    if (!b.plain) {
      b.drop_sequence(entries);
      b.plain = true;
    }
    b.text.swap(b.prepared);
    Text().swap(b.prepared);
    return;
  }
  uint32_t* found = b.place.find(entry.id);
  if (found == nullptr) {
    b.append(entry.id, entries);
  } else if (*found == b.first_number && b.held() > 1) {
    b.rotate(*found);
  } else if (*found != b.end_number() - 1) {
    const uint32_t number = *found;
    for (bool through = false; !through;) {  // through its occurrence
      through = b.first_number == number;
      b.drop_first(entries);
    }
    b.append(entry.id, entries);
  }
  // Held as the last member: unchanged (it is held only once).
  VARNEL_ASSERT(b.agrees(entry.id) && b.sequence.back() == entry.id);
}

bool Slot::refile_oldest(TextView code, EntryTable& entries, int32_t now) noexcept {
  if (body_ == nullptr || body_->plain || body_->held() == 0) return false;
  Body& b = *body_;
  const uint32_t oldest = b.sequence[b.head];
  if (!kernel::same_bytes(entries.code_of(oldest), code)) return false;
  if (b.held() > 1) {
    // Room without allocating: free room at the end, or dropped members to move out.
    if (b.sequence.size() == b.sequence.capacity()) {
      if (b.head * 2 < b.sequence.size()) return false;
      b.sequence.erase(b.sequence.begin(), b.sequence.begin() + static_cast<std::ptrdiff_t>(b.head));
      b.head = 0;
    }
    b.rotate(*b.place.find(oldest));
  }
  // The only member, filed again: the slot stays as it was.
  stamp_ = now;
  return true;
}

int32_t Slot::count_block(TextView code, const EntryTable& entries, ScanCounts& scans) const {
  if (body_ == nullptr) return 0;
  const Body& b = *body_;
  if (b.plain || !EntryTable::answers(code)) {
    ++scans.count;
    return count_block_by_scan(b.plain ? b.text : text(entries), code);
  }
  const uint32_t key = entries.key_of(code);
  if (key == kNone) return 0;
  const uint32_t* count = b.key_counts.find(key);
  return count == nullptr ? 0 : static_cast<int32_t>(*count);
}

size_t Slot::memory() const {
  if (body_ == nullptr) return 0;
  const Body& b = *body_;
  return sizeof(Body) + b.text.capacity() + b.prepared.capacity() + 4 * b.sequence.capacity() + b.place.memory() +
         b.key_counts.memory();
}

}  // namespace varnel
