/*
 * Reads the less simple parts of a host call record afresh at each request: texts, fixed-size
 * records copied out, and values worked out from the bar count and a start index. For arrays
 * counted from 1, the field gives the base address, element_from_1 finds the element, and a host
 * memory primitive reads or copies it. The record address is the only state, so attach must come
 * first.
 */
#include "host/call_record_view.h"

namespace varnel {
namespace {
// Element i of an array at base with records of `size` bytes, counted from 1; 32-bit wrap.
HostAddress element_from_1(HostAddress base, uint32_t size, int32_t i) {
  // Unsigned arithmetic keeps the wrap defined; size 32 and i = 3 give base + 64.
  return base + size * (static_cast<uint32_t>(i) - 1u);
}
}  // namespace

Text CallRecordView::security_code() const { return text_at_address(address(record::kSecurityCode)); }
Text CallRecordView::extra_text() const { return text_at_address(address(record::kExtraText)); }

bool CallRecordView::copy_record_32(int32_t i, void* out32) const {
  const HostAddress base = address(record::kRecords32);
  if (base == 0) return false;
  host_copy_bytes(element_from_1(base, 32, i), out32, 32);
  return true;
}

bool CallRecordView::copy_record_52(int32_t i, void* out52) const {
  const HostAddress base = address(record::kRecords52);
  if (base == 0) return false;
  host_copy_bytes(element_from_1(base, 52, i), out52, 52);
  return true;
}

void CallRecordView::copy_record_20(int32_t i, void* out20) const {
  host_copy_bytes(element_from_1(address(record::kRecords20), 20, i), out20, 20);
}

int32_t CallRecordView::param1_count() const {
  const int32_t s = param1_start();
  // 250 bars with start 10 give 240 valid elements.
  return s < 0 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(bar_count()) - static_cast<uint32_t>(s));
}

int32_t CallRecordView::param1_bar_index(int32_t position) const {
  return static_cast<int32_t>(static_cast<uint32_t>(param1_start()) + static_cast<uint32_t>(position) - 1u);
}

float CallRecordView::table_value(int32_t index) const {
  return host_read_float32(address(record::kFloatTable) + 4u * static_cast<uint32_t>(index));
}

int32_t CallRecordView::entry_start(int32_t i) const {
  return host_read_int32(element_from_1(address(record::kEntries), 8, i) + 4);
}

int32_t CallRecordView::entry_count(int32_t i) const {
  const int32_t s = entry_start(i);
  return s < 0 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(bar_count()) - static_cast<uint32_t>(s));
}

float CallRecordView::entry_value(int32_t i, int32_t position) const {
  const HostAddress e = element_from_1(address(record::kEntries), 8, i);
  const int32_t s = host_read_int32(e + 4);
  // With a negative start the entry's first word is the float itself; otherwise that same word is
  // the address of the series.
  if (s < 0) return host_read_float32(e);
  return series_element(static_cast<HostAddress>(host_read_int32(e)), s, position);
}

}  // namespace varnel
