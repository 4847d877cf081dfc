#include "engine/tally_engine.h"

#include "text/search_kernel.h"
#include "text/system.h"

namespace varnel {

bool is_block_code(TextView code) { return compare_texts(text_left(code, 3), "993") == 0; }

bool is_safe_file_name(TextView code) {
  for (char ch : code) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '\\' || c == '/' || c == ':') return false;
  }
  return true;
}

Text member_text(TextView file_bytes) {
  const ByteString body = right_bytes(file_bytes, truncate_to_int(static_cast<double>(file_bytes.size()) - 4.0));
  return bytes_to_text(replace_bytes(body, TextView("\0\0\0\0", 4), TextView(",")));
}

namespace {
// code + ",": how a stock is listed in a member text, and a block in a slot entry.
Text with_comma(TextView code) {
  Text out;
  out.reserve(code.size() + 1);
  out.append(code).push_back(',');
  return out;
}
}  // namespace

bool build_entry(TextView catalogue, TextView code, Text& entry) {
  entry.clear();
  if (catalogue.empty()) return false;
  const Text probe = with_comma(code);
  // The catalogue split at the probe, with the piece before the first occurrence dropped:
  // each piece runs from the end of one occurrence to the start of the next (or to the end
  // of the catalogue; an empty last piece is no piece). Walked as views, never copied.
  size_t hit = kernel::find_from(catalogue, probe, 0, false);
  while (hit != kernel::npos) {
    const size_t piece_start = hit + probe.size();
    hit = kernel::find_from(catalogue, probe, piece_start, false);
    const size_t piece_end = hit == kernel::npos ? catalogue.size() : hit;
    if (hit == kernel::npos && piece_start == catalogue.size()) break;
    entry.append(text_between_view(catalogue.substr(piece_start, piece_end - piece_start), "=", "\r\n"));
    entry.push_back(',');
  }
  entry.append(code).push_back(';');
  return true;
}

void file_entry(Text& slot, TextView entry) {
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

void TallyEngine::set_run_directory(Text directory) {
  block_directory_ = concat_texts({directory, "\\data\\b$\\Block\\"});
}

const Text& TallyEngine::block_directory() {
  if (block_directory_.empty()) set_run_directory(run_directory());  // never empty once set
  return block_directory_;
}

void TallyEngine::ensure_slot(int32_t s) {
  if (slot_texts_.member_count() >= s) return;
  // Room for both first, so that the two arrays never differ in size after a failure.
  slot_texts_.reserve(s);
  slot_stamps_.reserve(s);
  slot_texts_.resize_preserving(s);
  slot_stamps_.resize_preserving(s);
}

void TallyEngine::expire_slot(int32_t s, int32_t lifetime) {
  const int32_t now = tick_source_ != nullptr ? tick_source_() : tick_count_ms();
  const uint32_t elapsed = static_cast<uint32_t>(now) - static_cast<uint32_t>(slot_stamps_.at(s));
  if (static_cast<double>(elapsed) - lifetime * 1000.0 > 1e-7) {
    Text().swap(slot_texts_.at(s));
    slot_stamps_.at(s) = 0;
  }
}

void TallyEngine::gather_block(TextView code) {
  if (kernel::find_from(pending_catalogue_, code, 0, false) != kernel::npos) {
    Text complete(pending_catalogue_);
    catalogue_.swap(complete);
    return;
  }
  // A code that could leave the Block folder is never put into a path: it is handled as a
  // block whose file is missing.
  Text members;
  if (is_safe_file_name(code)) {
    members = member_text(read_whole_file(concat_texts({block_directory(), code, ".blk"})));
  }
  // Appended in place, never copying what is gathered already; room first, so that a
  // failure leaves the pending catalogue as it was.
  pending_catalogue_.reserve(pending_catalogue_.size() + members.size() + code.size() + 3);
  pending_catalogue_.append(members).append("=").append(code).append("\r\n");
}

void TallyEngine::collect_stock(TextView code, int32_t s) {
  Text entry;
  if (build_entry(catalogue_, code, entry)) file_built_entry(s, entry);
}

void TallyEngine::file_built_entry(int32_t s, Text& entry) {
  Text& slot = slot_texts_.at(s);
  // An empty slot takes the entry over without allocating; a non-empty one was neither
  // grown nor cleared in this call, so file_entry failing leaves the call without effect.
  if (slot.empty()) {
    slot.swap(entry);
  } else {
    file_entry(slot, entry);
  }
  slot_stamps_.at(s) = tick_source_ != nullptr ? tick_source_() : tick_count_ms();
}

int32_t TallyEngine::count_slot_entries(int32_t s, TextView needle) const {
  return count_occurrences(slot_texts_.at(s), needle, true);
}

int32_t TallyEngine::query_block(TextView code, int32_t s) const { return count_slot_entries(s, with_comma(code)); }

float TallyEngine::dispatch(const Text& code, int32_t slot, int32_t mode, int32_t lifetime) {
  const bool block = is_block_code(code);
  if (catalogue_.empty()) {
    if (block) gather_block(code);
    return 0.0f;
  }
  // Slot numbers below 1 name no slot: nothing is grown, expired, filed or read.
  if (slot < 1) return 0.0f;
  // What may fail to allocate comes first, so that a failure leaves the state untouched:
  // the stock's entry, or the block's needle, is made before the slot is grown or cleared.
  const bool collecting = mode == 0 && !block;
  const bool querying = mode != 0 && block;
  Text work;
  if (collecting && !build_entry(catalogue_, code, work)) return 0.0f;
  if (querying) work = with_comma(code);
  ensure_slot(slot);
  if (lifetime > 0) expire_slot(slot, lifetime);
  if (collecting) file_built_entry(slot, work);
  return querying ? static_cast<float>(count_slot_entries(slot, work)) : 0.0f;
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
