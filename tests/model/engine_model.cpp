#include "tests/model/engine_model.h"

namespace varnel::model {
namespace {

bool is_block_code(const Text& code) { return compare_texts(text_left(code, 3), "993") == 0; }

// A code that could leave the Block folder, or is no file name at all.
bool is_unsafe_file_name(const Text& code) {
  for (char ch : code) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == '/' || c == ':' || c < 0x20) return true;
  }
  return false;
}

}  // namespace

TextArray split_at_whole_entry(TextView slot, TextView entry) {
  TextArray parts;
  if (slot.empty()) return parts;
  if (entry.empty()) {
    parts.append(Text(slot));
    return parts;
  }
  const size_t m = entry.size();
  size_t piece_start = 0;
  size_t p = 0;
  while (slot.size() - p >= m) {
    const bool whole = p == 0 || slot[p - 1] == ';';
    if (whole && slot.substr(p, m) == entry) {
      parts.append(Text(slot.substr(piece_start, p - piece_start)));
      p += m;
      piece_start = p;
      continue;
    }
    // One character on: a byte 0x80-0xFF takes the next byte with it; as the last byte it
    // ends the scan.
    if (static_cast<unsigned char>(slot[p]) >= 0x80) {
      if (p + 1 == slot.size()) break;
      p += 2;
    } else {
      p += 1;
    }
  }
  if (piece_start < slot.size()) parts.append(Text(slot.substr(piece_start)));
  return parts;
}

float EngineModel::parameter_1(const ModelCall& call) const {
  if (!call.param1_present) return 0.0f;
  if (call.param1_start < 0) return call.param1_value;
  // A series: the element at the last bar, position n - start, when that position is one
  // of the series' valid positions 1 .. n - start.
  const int64_t valid = static_cast<int64_t>(call.bar_count) - call.param1_start;
  const int64_t position = valid;
  if (position < 1 || position > valid) return 0.0f;
  return call.param1_element(call.param1_start + position - 1);
}

ModelOutcome EngineModel::evaluate(const ModelCall& call, const BlockFiles& files) {
  ModelOutcome out;
  if (!call.record_present) {
    out.returned = -1;
    return out;
  }
  // Read in this order: code, bar count, parameters 1 to 3, each truncated toward zero.
  const Text& code = call.code;
  const int32_t n = call.bar_count;
  const int32_t s = truncate_to_int(parameter_1(call));
  const int32_t m = truncate_to_int(call.param2.value_or(0.0f));
  const int32_t lifetime = truncate_to_int(call.param3.value_or(0.0f));

  float value = 0.0f;
  if (compare_texts(catalogue_, "") == 0) {
    if (is_block_code(code)) gather_block(code, files);
  } else if (s >= 1) {
    ensure_slot(s);
    if (lifetime > 0) expire_slot(s, lifetime, call.now);
    if (m == 0) {
      if (!is_block_code(code)) collect_stock(code, s, call.now);
    } else if (is_block_code(code)) {
      value = static_cast<float>(query_block(code, s));
    }
  }

  const int32_t last = truncate_to_int(static_cast<double>(n) - 1.0);
  out.returned = last;
  if (n >= 1 && call.result_buffer_present) {
    out.written = true;
    out.result_index = last;
    out.value = value;
  }
  return out;
}

Text EngineModel::slot_text(int32_t s) const {
  const auto t = slot_texts_.find(s);
  return t == slot_texts_.end() ? Text() : t->second;
}

int32_t EngineModel::slot_stamp(int32_t s) const {
  const auto t = slot_stamps_.find(s);
  return t == slot_stamps_.end() ? 0 : t->second;
}

Text& EngineModel::text_member(int32_t s) { return slot_texts_[s]; }
int32_t& EngineModel::stamp_member(int32_t s) { return slot_stamps_[s]; }

void EngineModel::tidy(int32_t s) {
  if (slot_text(s).empty()) slot_texts_.erase(s);
  if (slot_stamp(s) == 0) slot_stamps_.erase(s);
}

EngineState EngineModel::state() const {
  EngineState st;
  st.catalogue = catalogue_;
  st.pending_catalogue = pending_catalogue_;
  st.slot_count = slot_count_;
  for (const auto& [s, text] : slot_texts_) st.slots[s].text = text;
  for (const auto& [s, stamp] : slot_stamps_) st.slots[s].stamp = stamp;
  return st;
}

void EngineModel::ensure_slot(int32_t s) {
  // resize_preserving to s members: the new ones are the empty text and 0.
  if (slot_count_ >= s) return;
  slot_count_ = s;
}

void EngineModel::expire_slot(int32_t s, int32_t lifetime, int32_t now) {
  const uint32_t elapsed = static_cast<uint32_t>(now) - static_cast<uint32_t>(slot_stamp(s));
  if (static_cast<double>(elapsed) - lifetime * 1000.0 > 1e-7) {
    text_member(s) = Text();
    stamp_member(s) = 0;
    tidy(s);
  }
}

void EngineModel::gather_block(const Text& code, const BlockFiles& files) {
  // 1-2. A code already contained anywhere in the pending catalogue completes it.
  if (find_text(pending_catalogue_, code, std::nullopt, false) >= 1) {
    catalogue_ = pending_catalogue_;
    return;
  }
  // 3. The block's file, as a member text; an unsafe code reads as a missing file.
  ByteString b;
  if (!is_unsafe_file_name(code)) {
    const auto file = files.find(code);
    if (file != files.end()) b = file->second;
  }
  b = right_bytes(b, truncate_to_int(static_cast<double>(byte_count(b)) - 4.0));
  b = replace_bytes(b, zero_bytes(4), TextView(","), std::nullopt, std::nullopt);
  const Text t = bytes_to_text(b);
  pending_catalogue_ = concat_texts({pending_catalogue_, t, "=", code, "\r\n"});
}

void EngineModel::collect_stock(const Text& code, int32_t s, int32_t now) {
  // Building the entry.
  const Text probe = concat_texts({code, ","});
  TextArray pieces = split_text(catalogue_, TextView(probe), std::nullopt);
  if (pieces.member_count() == 0) return;
  pieces.remove_first();
  Text entry;
  const int32_t c = pieces.member_count();
  for (int32_t i = 1; i <= c; ++i) {
    entry = concat_texts({entry, text_between(pieces.at(i), "=", "\r\n"), ","});
  }
  entry = concat_texts({entry, code, ";"});

  // Filing it.
  Text& slot = text_member(s);
  if (compare_texts(slot, "") == 0) {
    slot = entry;
  } else {
    const TextArray parts = split_at_whole_entry(slot, entry);
    slot = concat_texts({parts.at(parts.member_count()), entry});
  }
  stamp_member(s) = now;
  tidy(s);
}

int32_t EngineModel::query_block(const Text& code, int32_t s) const {
  return count_occurrences(slot_text(s), concat_texts({code, ","}), true);
}

}  // namespace varnel::model
