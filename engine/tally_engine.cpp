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

EngineState TallyEngine::state() const {
  EngineState st;
  st.catalogue = Text(catalogue());
  st.pending_catalogue = Text(pending_catalogue());
  for (int32_t s = 1; s <= slot_count(); ++s) {
    st.slot_texts.push_back(slot_text(s));
    st.slot_stamps.push_back(slot_stamp(s));
  }
  return st;
}

ScanCounts TallyEngine::scan_counts() const {
  ScanCounts counts = catalogue_.scans();
  for (const Slot& slot : slots_) counts += slot.scans();
  return counts;
}

int32_t TallyEngine::now() const { return tick_source_ != nullptr ? tick_source_() : tick_count_ms(); }

bool TallyEngine::stale(int32_t s, int32_t lifetime, int32_t now) const {
  // The unsigned 32-bit difference survives the tick counter passing 2^31 and wrapping.
  const uint32_t elapsed = static_cast<uint32_t>(now) - static_cast<uint32_t>(slot_stamp(s));
  return static_cast<double>(elapsed) - lifetime * 1000.0 > 1e-7;
}

void TallyEngine::reach_slot(int32_t s, int32_t lifetime, int32_t now) {
  if (slot_count() < s) {
    slots_.reserve(static_cast<size_t>(s));  // the one step that may fail
    slots_.resize(static_cast<size_t>(s));
  }
  if (lifetime > 0 && stale(s, lifetime, now)) slots_[static_cast<size_t>(s) - 1].clear();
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
  // Everything that may fail to allocate comes first, and changes nothing visible: the
  // entry, room for the slots, and the filing's own preparation.
  const EntryRef entry = catalogue_.entry_for(code);
  const int32_t t = now();
  const bool exists = s <= slot_count();
  if (!exists) slots_.reserve(static_cast<size_t>(s));
  const bool clear_first = exists && lifetime > 0 && stale(s, lifetime, t);
  Slot fresh;
  Slot& target = exists ? slots_[static_cast<size_t>(s) - 1] : fresh;
  target.prepare_filing(entry, catalogue_.entries(), clear_first || !exists, paths_);
  // From here nothing fails: the resize stays within the room reserved.
  if (!exists) {
    slots_.resize(static_cast<size_t>(s));
    slots_.back() = std::move(fresh);
  } else if (clear_first) {
    target.clear();
  }
  slots_[static_cast<size_t>(s) - 1].file_prepared(entry, catalogue_.entries(), t);
}

float TallyEngine::query_block(TextView code, int32_t s, int32_t lifetime) {
  // A query never renews a slot. The count is taken first (it may allocate for a code the
  // key index cannot answer); a slot about to be grown or cleared holds nothing.
  const int32_t t = lifetime > 0 ? now() : 0;
  int32_t count = 0;
  if (s <= slot_count() && !(lifetime > 0 && stale(s, lifetime, t))) {
    count = slots_[static_cast<size_t>(s) - 1].count_block(code, catalogue_.entries());
  }
  reach_slot(s, lifetime, t);
  return static_cast<float>(count);
}

float TallyEngine::dispatch(TextView code, int32_t slot, int32_t mode, int32_t lifetime) {
  const bool block = is_block_code(code);
  if (!catalogue_.complete()) {
    if (block) gather_block(code);
    return 0.0f;
  }
  // Slot numbers below 1 name no slot: nothing is grown, expired, filed or read.
  if (slot < 1) return 0.0f;
  if (mode == 0 && !block) {
    collect_stock(code, slot, lifetime);
    return 0.0f;
  }
  if (mode != 0 && block) return query_block(code, slot, lifetime);
  // A block in collect mode or a stock in query mode only reaches its slot.
  reach_slot(slot, lifetime, lifetime > 0 ? now() : 0);
  return 0.0f;
}

int32_t TallyEngine::evaluate(HostAddress record) noexcept {
  if (record == 0) return -1;
  CallRecordView view;
  view.attach(record);
  int32_t n = 0;
  float value = 0.0f;
  try {
    const Text code = view.security_code();
    n = view.bar_count();
    // Parameter 1 as a series: its element at the last bar, position n - start.
    const int32_t start = view.param1_start();
    const int64_t last = static_cast<int64_t>(n) - start;
    const float p1 = start < 0 ? view.param_value(1)
                               : view.param_value(1, last >= 1 && last <= INT32_MAX ? static_cast<int32_t>(last) : 0);
    const int32_t slot = truncate_to_int(p1);
    const int32_t mode = truncate_to_int(view.param_value(2));
    const int32_t lifetime = truncate_to_int(view.param_value(3));
    value = dispatch(code, slot, mode, lifetime);
  } catch (...) {
    // Out of memory part-way: every step above either completed or changed nothing.
    n = view.bar_count();
    value = 0.0f;
  }
  if (n >= 1 && view.result_buffer() != 0) view.set_result(truncate_to_int(static_cast<double>(n) - 1.0), value);
  view.destroy();
  return truncate_to_int(static_cast<double>(n) - 1.0);
}

}  // namespace varnel
