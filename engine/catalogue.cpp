#include "engine/catalogue.h"

#include <cstring>

#include "engine/room.h"
#include "text/search_kernel.h"

namespace varnel {

Text member_text(TextView file_bytes) {
  // In one pass: past the header, each run of four zero bytes (left to right) becomes ",",
  // and the first zero byte that is not the start of such a run ends the text. The text is
  // never longer than the body, so it is written into room made once.
  Text out;
  if (file_bytes.size() <= 4) return out;
  const char* body = file_bytes.data() + 4;
  const size_t n = file_bytes.size() - 4;
  out.resize(n);
  char* to = &out[0];
  size_t p = 0;
  while (p < n) {
    const void* zero = std::memchr(body + p, 0, n - p);
    const size_t q = zero == nullptr ? n : static_cast<size_t>(static_cast<const char*>(zero) - body);
    std::memcpy(to, body + p, q - p);
    to += q - p;
    if (q + 4 > n || body[q + 1] != 0 || body[q + 2] != 0 || body[q + 3] != 0) break;
    *to++ = ',';
    p = q + 4;
  }
  out.resize(static_cast<size_t>(to - out.data()));
  return out;
}

bool build_entry_by_scan(TextView catalogue, TextView code, Text& entry) {
  entry.clear();
  if (catalogue.empty()) return false;
  Text probe;
  probe.reserve(code.size() + 1);
  probe.append(code).push_back(',');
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

bool contains_by_scan(TextView pending, TextView code) { return kernel::find_from(pending, code, 0, false) != kernel::npos; }

bool Catalogue::contains(TextView code) const {
  if (paths_ == EnginePaths::indexed && gather_index_.answers(code)) return gather_index_.contains(pending_, code);
  ++scans_.contains;
  return contains_by_scan(pending_, code);
}

void Catalogue::append_line(TextView members, TextView code) {
  // Room first, so that a failure leaves the pending catalogue as it was; appended in
  // place, never copying what is gathered already.
  const size_t begin = pending_.size();
  reserve_more(pending_, members.size() + code.size() + 3);
  pending_.append(members).append("=").append(code).append("\r\n");
  if (paths_ == EnginePaths::indexed) gather_index_.add_line(pending_, begin);
}

void Catalogue::complete_gathering() noexcept {
  complete_ = true;
  gather_index_.give_up();  // no more gathering: its index is freed
  pending_.shrink_to_fit();  // the text is final: room kept for appending is given back
  if (paths_ != EnginePaths::indexed) return;
  try {
    index_build_ = run_index_.build(pending_, index_budget(pending_.size()));
  } catch (...) {
    // Out of memory: entries are built by scan for the life of the module; the build is
    // not tried again.
    run_index_ = RunIndex();
    index_build_ = IndexBuild::out_of_memory;
  }
}

EntryRef Catalogue::entry_for(TextView code) {
  VARNEL_ASSERT(complete_);
  if (paths_ == EnginePaths::scan_only) {
    ++scans_.entry;
    build_entry_by_scan(text(), code, scratch_);
    return {kNone, scratch_};
  }
  const uint32_t h = hash_bytes(code);
  uint32_t id = entries_.find(code, h);
  if (id == kNone) {
    if (run_index_.answers(code)) {
      run_index_.build_entry(text(), code, scratch_, scratch_commas_, scratch_parts_);
      id = entries_.add(code, h, scratch_, &scratch_parts_);
    } else {
      ++scans_.entry;
      build_entry_by_scan(text(), code, scratch_);
      id = entries_.add(code, h, scratch_, nullptr);
    }
  }
  return {id, entries_.text(id)};
}

size_t Catalogue::index_memory() const {
  return gather_index_.memory() + run_index_.memory() + entries_.memory() + scratch_.capacity();
}

}  // namespace varnel
