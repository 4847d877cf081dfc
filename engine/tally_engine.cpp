#include "engine/tally_engine.h"

#include "text/system.h"

namespace varnel {

void TallyEngine::set_run_directory(Text directory) {
  block_directory_ = concat_texts({directory, "\\data\\b$\\Block\\"});
}

const Text& TallyEngine::block_directory() {
  if (block_directory_.empty()) set_run_directory(run_directory());  // never empty once set
  return block_directory_;
}

Text TallyEngine::slot_text(int32_t s) const {
  const Slot* slot = slots_.find(s);
  return slot == nullptr ? Text() : slot->text(catalogue_.entries());
}

int32_t TallyEngine::slot_stamp(int32_t s) const {
  const Slot* slot = slots_.find(s);
  return slot == nullptr ? 0 : slot->stamp();
}

EngineState TallyEngine::state() const {
  EngineState st;
  st.catalogue = Text(catalogue());
  st.pending_catalogue = Text(pending_catalogue());
  st.slot_count = slot_count();
  slots_.for_each([&](int32_t s, const Slot& slot) {
    st.slots[s] = SlotState{slot.text(catalogue_.entries()), slot.stamp()};
  });
  return st;
}

ScanCounts TallyEngine::scan_counts() const {
  ScanCounts counts = catalogue_.scans();
  counts += slot_scans_;
  return counts;
}

size_t TallyEngine::memory() const { return catalogue_.index_memory() + catalogue_.text().size() + slots_.memory(); }

int32_t TallyEngine::now() const { return tick_source_ != nullptr ? tick_source_() : tick_count_ms(); }

bool TallyEngine::stale(int32_t stamp, int32_t lifetime, int32_t now) {
  // The unsigned 32-bit difference survives the tick counter passing 2^31 and wrapping.
  // Every operand is a whole number, so "more than 1e-7 past lifetime * 1000 ms" is, in
  // 64-bit integers, "more than lifetime * 1000 ms": exact, and no floating-point unit.
  const uint32_t elapsed = static_cast<uint32_t>(now) - static_cast<uint32_t>(stamp);
  return static_cast<int64_t>(elapsed) > static_cast<int64_t>(lifetime) * 1000;
}

void TallyEngine::reach_slot(int32_t s, int32_t lifetime, int32_t now) noexcept {
  slots_.reach(s);
  // Clearing a slot that holds nothing changes nothing: only a stored slot can be stale.
  const Slot* slot = slots_.find(s);
  if (slot != nullptr && lifetime > 0 && stale(slot->stamp(), lifetime, now)) slots_.erase(s, catalogue_.entries());
}

void TallyEngine::gather_block(TextView code) {
  if (catalogue_.contains(code)) {
    catalogue_.complete_gathering();
    return;
  }
  // A code that could leave the Block folder is never put into a path: it is handled as a
  // block whose file is missing.
  Text members;
  if (is_safe_file_name(code)) {
    members = member_text(read_whole_file(concat_texts({block_directory(), code, ".blk"})));
  }
  catalogue_.append_line(members, code);
}

void TallyEngine::collect_stock(TextView code, int32_t s, int32_t lifetime) {
  const int32_t t = now();
  Slot* held = slots_.find(s);
  const bool clear_first = held != nullptr && lifetime > 0 && stale(held->stamp(), lifetime, t);
  // A list filed again in the same order: the stock of the slot's oldest entry again.
  if (held != nullptr && !clear_first && paths_ == EnginePaths::indexed &&
      held->refile_oldest(code, catalogue_.entries(), t)) {
    slots_.reach(s);
    return;
  }
  // Everything that may fail to allocate comes first, and changes nothing visible: the
  // entry, room for a new slot, and the filing's own preparation. A slot that is new, or
  // is cleared first, is filed as a fresh one.
  const EntryRef entry = catalogue_.entry_for(code);
  if (held == nullptr) slots_.make_room();
  Slot fresh;
  Slot& target = held != nullptr && !clear_first ? *held : fresh;
  target.prepare_filing(entry, catalogue_.entries(), paths_);
  // From here nothing fails.
  slots_.reach(s);
  Slot* filed = held;
  if (held == nullptr) {
    filed = &slots_.insert(s, std::move(fresh));
  } else if (clear_first) {
    held->clear(catalogue_.entries());
    *held = std::move(fresh);
  }
  filed->file_prepared(entry, catalogue_.entries(), t, slot_scans_);
}

int32_t TallyEngine::query_block(TextView code, int32_t s, int32_t lifetime) {
  // A query never renews a slot. The count is taken first (it may allocate for a code the
  // key index cannot answer); a slot about to be cleared holds nothing.
  const int32_t t = lifetime > 0 ? now() : 0;
  int32_t count = 0;
  const Slot* slot = slots_.find(s);
  if (slot != nullptr && !(lifetime > 0 && stale(slot->stamp(), lifetime, t))) {
    count = slot->count_block(code, catalogue_.entries(), slot_scans_);
  }
  reach_slot(s, lifetime, t);
  return count;
}

int32_t TallyEngine::dispatch(TextView code, int32_t slot, int32_t mode, int32_t lifetime) {
  const bool block = is_block_code(code);
  if (!catalogue_.complete()) {
    if (block) gather_block(code);
    return 0;
  }
  // Slot numbers below 1 name no slot: nothing is grown, expired, filed or read.
  if (slot < 1) return 0;
  if (mode == 0 && !block) {
    collect_stock(code, slot, lifetime);
    return 0;
  }
  if (mode != 0 && block) return query_block(code, slot, lifetime);
  // A block in collect mode or a stock in query mode only reaches its slot.
  reach_slot(slot, lifetime, lifetime > 0 ? now() : 0);
  return 0;
}

namespace {
// n - 1, as the bar count minus 1.0 truncated would give it (low 32 bits), in integers.
int32_t last_bar(int32_t n) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(n) - 1)); }
}  // namespace

int32_t TallyEngine::evaluate(HostAddress record) noexcept {
  // No floating-point instruction on the way: the parameters are truncated from their bits,
  // the count is turned into a float's bits, and both travel as integers (text_toolkit.h).
  if (record == 0) return -1;
  CallRecordView view;
  view.attach(record);
  int32_t n = 0;
  int32_t count = 0;
  try {
    Text scratch;
    const TextView code = view.security_code_view(scratch);
    n = view.bar_count();
    // Parameter 1 as a series: its element at the last bar, position n - start.
    const int32_t start = view.param1_start();
    const int64_t last = static_cast<int64_t>(n) - start;
    const uint32_t p1 = start < 0 ? view.param_bits(1)
                                  : view.param_bits(1, last >= 1 && last <= INT32_MAX ? static_cast<int32_t>(last) : 0);
    const int32_t slot = truncate_float_bits(p1);
    const int32_t mode = truncate_float_bits(view.param_bits(2));
    const int32_t lifetime = truncate_float_bits(view.param_bits(3));
    count = dispatch(code, slot, mode, lifetime);
  } catch (...) {
    // Out of memory part-way: every step above either completed or changed nothing.
    n = view.bar_count();
    count = 0;
  }
  if (n >= 1 && view.result_buffer() != 0) view.set_result_bits(last_bar(n), nearest_float_bits(static_cast<uint32_t>(count)));
  view.destroy();
  return last_bar(n);
}

}  // namespace varnel
