#include "engine/slot.h"

#include <algorithm>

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

  // Sequence form: the entry ids from `head` on, the oldest first; the member at `head`
  // has the number `first_number`, later ones count up from it.
  std::vector<uint32_t> sequence;
  size_t head = 0;
  uint64_t first_number = 0;
  std::vector<uint64_t> where;      // per entry id: its number + 1; 0 when not held
  std::vector<int32_t> key_counts;  // per key id: how many held entries' runs it stands for

  bool sequence_empty() const { return head == sequence.size(); }
  // The sequence form's invariant: `where` names exactly the members held, by number.
  bool where_agrees(uint32_t id) const {
    return id < where.size() && where[id] >= first_number + 1 && where[id] <= end_number() &&
           sequence[head + (where[id] - 1 - first_number)] == id;
  }
  uint64_t end_number() const { return first_number + (sequence.size() - head); }

  // Drops the oldest member.
  void drop_first(const EntryTable& entries) noexcept {
    VARNEL_ASSERT(!sequence_empty() && where_agrees(sequence[head]));
    const uint32_t id = sequence[head++];
    ++first_number;
    where[id] = 0;
    for (const uint32_t* k = entries.keys_begin(id); k != entries.keys_end(id); ++k) --key_counts[*k];
  }
  void append(uint32_t id, const EntryTable& entries) noexcept {
    VARNEL_ASSERT(where[id] == 0 && sequence.size() < sequence.capacity());
    where[id] = end_number() + 1;
    sequence.push_back(id);  // room was made by prepare_filing
    for (const uint32_t* k = entries.keys_begin(id); k != entries.keys_end(id); ++k) ++key_counts[*k];
  }
  void clear_sequence(const EntryTable* entries) noexcept {
    for (size_t i = head; i < sequence.size(); ++i) {
      where[sequence[i]] = 0;
      if (entries != nullptr) {
        for (const uint32_t* k = entries->keys_begin(sequence[i]); k != entries->keys_end(sequence[i]); ++k) key_counts[*k] = 0;
      }
    }
    first_number += sequence.size() - head;
    sequence.clear();
    head = 0;
  }
};

Slot::Slot() noexcept = default;
Slot::~Slot() = default;
Slot::Slot(Slot&&) noexcept = default;
Slot& Slot::operator=(Slot&&) noexcept = default;

bool Slot::empty() const {
  if (body_ == nullptr) return true;
  return body_->plain ? body_->text.empty() : body_->sequence_empty();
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

void Slot::clear() noexcept {
  stamp_ = 0;
  if (body_ == nullptr) return;
  Body& b = *body_;
  if (b.plain) {
    Text().swap(b.text);
    b.plain = false;
    return;
  }
  // Every count a held entry touched goes back to zero; the rest are zero already.
  std::fill(b.key_counts.begin(), b.key_counts.end(), 0);
  b.clear_sequence(nullptr);
}

namespace {
// An entry the sequence form can hold: its only ";" is its last byte.
bool single_entry(TextView entry) { return !entry.empty() && entry.find(';') == entry.size() - 1; }
}  // namespace

void Slot::prepare_filing(const EntryRef& entry, const EntryTable& entries, bool cleared_first, EnginePaths paths) {
  if (body_ == nullptr) body_ = std::make_unique<Body>();
  Body& b = *body_;
  const bool held_plain = b.plain && !cleared_first;
  const bool sequence_form = paths == EnginePaths::indexed && !held_plain && entry.id != kNone &&
                             single_entry(entry.text);
  b.prepared_plain = !sequence_form;
  if (sequence_form) {
    VARNEL_ASSERT(entry.text == entries.text(entry.id));
    if (b.where.size() <= entry.id) b.where.resize(std::max<size_t>(entry.id + 1, b.where.size() * 2), 0);
    const uint32_t bound = entries.key_bound(entry.id);
    if (b.key_counts.size() < bound) b.key_counts.resize(std::max<size_t>(bound, b.key_counts.size() * 2), 0);
    // Old members are moved down once half the vector is dropped ones.
    if (b.sequence.size() == b.sequence.capacity()) {
      if (b.head * 2 >= b.sequence.size() && b.head > 0) {
        b.sequence.erase(b.sequence.begin(), b.sequence.begin() + static_cast<std::ptrdiff_t>(b.head));
        b.head = 0;
      } else {
        b.sequence.reserve(b.sequence.capacity() * 2 + 16);
      }
    }
    return;
  }
  // The plain form: the filing's result, made now. A slot that is cleared first, or empty,
  // takes the entry as it is.
  Text result = (cleared_first || empty()) ? Text() : text(entries);
  file_entry_by_scan(result, entry.text);
  b.prepared.swap(result);
}

void Slot::file_prepared(const EntryRef& entry, const EntryTable& entries, int32_t now) noexcept {
  Body& b = *body_;
  stamp_ = now;
  if (b.prepared_plain) {
    ++scans_.filing;
    // Plain from now on (a sequence held so far is in the prepared text).
    if (!b.plain) {
      std::fill(b.key_counts.begin(), b.key_counts.end(), 0);
      b.clear_sequence(nullptr);
      b.plain = true;
    }
    b.text.swap(b.prepared);
    Text().swap(b.prepared);
    return;
  }
  const uint64_t at = b.where[entry.id];
  if (at == 0) {
    b.append(entry.id, entries);
  } else if (at != b.end_number()) {
    while (b.first_number < at) b.drop_first(entries);  // through its occurrence
    b.append(entry.id, entries);
  }
  // Held as the last member: unchanged (it is held only once).
  VARNEL_ASSERT(b.where_agrees(entry.id) && b.sequence.back() == entry.id);
}

bool Slot::counts_by_key(TextView code) const { return !body_->plain && EntryTable::answers(code); }

int32_t Slot::count_block(TextView code, const EntryTable& entries) const {
  if (body_ == nullptr) return 0;
  const Body& b = *body_;
  if (!counts_by_key(code)) {
    ++scans_.count;
    return count_block_by_scan(b.plain ? b.text : text(entries), code);
  }
  const uint32_t key = entries.key_of(code);
  const int32_t count = key < b.key_counts.size() ? b.key_counts[key] : 0;
  VARNEL_ASSERT(count >= 0);
  return count;
}

}  // namespace varnel
