// call_record_view.h — the per-call accessor over the host's call record.
//
// On every call the host passes the address of its call record: 104 bytes of 4-byte
// little-endian fields that carry the security code, the bar count, up to four parameters
// and the result buffer. A CallRecordView holds only that address and reads each field at
// the moment it is asked (no caching). It never writes into the host's memory except the
// one result element that set_result writes.
//
//   CallRecordView view;
//   view.attach(record);
//   Text code = view.security_code();            // a copy of the host's bytes
//   int32_t n = view.bar_count();
//   float slot = view.param_value(1);            // parameter 1 as a single value
//   view.set_result(n - 1, 3.0f);                // changes exactly 4 bytes of the buffer
//
// The record's layout, field by field, is in call_record_layout.h.
//
// Indexes counted from 1 address element i at base + size * (i - 1); counted from 0, at
// base + size * i. A position p of a series with start s is element s + p - 1. Series are
// never read outside their valid elements: a position outside 1 .. bar_count - start
// gives 0.0 without reading. Other indexes are not checked: the host guarantees them.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/call_record_layout.h"
#include "host/host_memory.h"
#include "text/text_toolkit.h"

namespace varnel {

class CallRecordView {
 public:
  static constexpr uint32_t kRecordSize = record::kRecordSize;

  void destroy() {}  // the record is the host's; nothing to release
  CallRecordView copy() const { return *this; }
  void attach(HostAddress record) { record_ = record; }
  HostAddress record() const { return record_; }

  int32_t word_a() const { return field(record::kWordA); }
  int32_t word_b() const { return field(record::kWordB); }
  int32_t word_c() const { return field(record::kWordC); }
  Text security_code() const;  // "" for address 0 or an empty text
  // The same, as a view for the length of the call: of the host's bytes where they are
  // directly readable, else of a copy made into `scratch`.
  TextView security_code_view(Text& scratch) const {
    return text_view_at_address(address(record::kSecurityCode), scratch);
  }
  bool flag() const { return field(record::kFlag) != 0; }
  int32_t bar_count() const { return field(record::kBarCount); }
  // false, record untouched, when records_32 (records_52) is 0; otherwise copies record i.
  bool copy_record_32(int32_t i, void* out32) const;
  bool copy_record_52(int32_t i, void* out52) const;
  int32_t param1_start() const { return field(record::kParam1Start); }
  bool param1_is_series() const { return param1_start() >= 0; }
  int32_t param1_count() const;                   // -1 for a single value
  int32_t param1_bar_index(int32_t position) const;  // start + position - 1, any sign
  // Parameter n (1..4). For parameter 1 as a series, the element at `position`; otherwise
  // the float at the parameter's address. Address 0 gives 0.0. *presence, when given, is
  // whether the address is non-zero. n outside 1..4 gives 0.0 and presence false.
  float param_value(int32_t n, int32_t position = 0, bool* presence = nullptr) const {
    const uint32_t bits = param_bits(n, position, presence);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  // The same value as its 32 bits, never held in a floating-point register: what the
  // engine reads, so that a signalling NaN from the host is never loaded (on 32-bit x86
  // a float returned or converted may pass through the x87 unit, which signals on it).
  // Inline, as the record's other reads: every call reads three parameters.
  uint32_t param_bits(int32_t n, int32_t position = 0, bool* presence = nullptr) const {
    if (n < 1 || n > 4) {
      if (presence != nullptr) *presence = false;
      return 0;
    }
    const HostAddress a = address(record::param_field(n));
    if (presence != nullptr) *presence = a != 0;
    if (a == 0) return 0;
    if (n == 1) {
      const int32_t s = param1_start();
      if (s >= 0) return series_element_bits(a, s, position);
    }
    return static_cast<uint32_t>(host_read_int32(a));
  }
  // Writes value at element `index` (from 0) of the result buffer.
  void set_result(int32_t index, float value) const {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    set_result_bits(index, bits);
  }
  // The same with the value's 32 bits: the engine's write, which needs no floating-point
  // register.
  void set_result_bits(int32_t index, uint32_t bits) const {
    write_bits_at_address(bits, result_buffer() + 4u * static_cast<uint32_t>(index), 4);
  }
  HostAddress result_buffer() const { return address(record::kResultBuffer); }
  int32_t word_d() const { return field(record::kWordD); }
  float table_value(int32_t index) const;  // element index (from 0) of float_table
  int32_t word_e() const { return field(record::kWordE); }
  int32_t entry_start(int32_t i) const;
  bool entry_is_series(int32_t i) const { return entry_start(i) >= 0; }
  int32_t entry_count(int32_t i) const;  // -1 for a single value
  // Entry i's own data as a float when its start is negative; else the series element.
  float entry_value(int32_t i, int32_t position = 0) const;
  Text extra_text() const;
  int32_t word_f() const { return field(record::kWordF); }
  void copy_record_20(int32_t i, void* out20) const;  // the array address is not tested

 private:
  int32_t field(uint32_t offset) const { return host_read_int32(record_ + offset); }
  HostAddress address(uint32_t offset) const { return static_cast<HostAddress>(field(offset)); }
  // Element `position` of a series at `base` with start index `start`, or 0.0 when the
  // position lies outside 1 .. bar_count - start; as its bits, or as a float.
  uint32_t series_element_bits(HostAddress base, int32_t start, int32_t position) const {
    const int64_t valid = static_cast<int64_t>(bar_count()) - start;
    if (position < 1 || position > valid) return 0;
    return static_cast<uint32_t>(
        host_read_int32(base + 4u * (static_cast<uint32_t>(start) + static_cast<uint32_t>(position) - 1u)));
  }
  float series_element(HostAddress base, int32_t start, int32_t position) const {
    const uint32_t bits = series_element_bits(base, start, position);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }

  HostAddress record_ = 0;
};

}  // namespace varnel
