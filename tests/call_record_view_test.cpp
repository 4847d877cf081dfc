// The view over the host's call record, laid out byte for byte: in the simulated address
// space natively (where any read outside the record's memory counts as a fault), and in
// real memory under Wine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/call_record_view.h"
#include "tests/support/test_support.h"

namespace varnel {
namespace {

using testing::HostRecord;

CallRecordView view_of(const HostRecord& r) {
  CallRecordView v;
  v.attach(r.address());
  return v;
}

TEST(CallRecordView, Parameter1AsSeriesReadsOnlyValidPositions) {
  HostRecord r(10);
  std::vector<float> series;
  for (int i = 0; i < 10; ++i) series.push_back(100.0f + static_cast<float>(i));
  r.set_param1_series(5, series);
  const CallRecordView v = view_of(r);
  EXPECT_TRUE(v.param1_is_series());
  EXPECT_EQ(v.param_value(1, 1), 105.0f);  // position 1 is element 5
  EXPECT_EQ(v.param_value(1, 3), 107.0f);
  EXPECT_EQ(v.param_value(1, 5), 109.0f);  // the last bar
  for (int32_t outside : {0, -1, 6, INT32_MAX, INT32_MIN}) EXPECT_EQ(v.param_value(1, outside), 0.0f) << outside;
  EXPECT_EQ(v.param1_count(), 5);
  EXPECT_EQ(v.param1_bar_index(1), 5);
  EXPECT_EQ(r.faults(), 0);
}

TEST(CallRecordView, SingleValuesAndPresence) {
  HostRecord r(250);
  r.set_param(1, 3.7f);
  r.set_param(2, 0.7f);
  const CallRecordView v = view_of(r);
  EXPECT_EQ(v.param_value(1), 3.7f);
  EXPECT_EQ(v.param_value(1, 99), 3.7f);  // a single value ignores the position
  EXPECT_EQ(v.param1_count(), -1);
  EXPECT_EQ(v.param1_bar_index(1), -1);
  r.set_field(record::kParam1Start, 10);
  EXPECT_EQ(v.param1_count(), 240);
  EXPECT_EQ(v.param1_bar_index(1), 10);
  EXPECT_EQ(v.param_value(2, 3), 0.7f);  // parameters 2..4 never use the start index
  r.set_field(record::kParam1Start, -1);

  bool presence = true;
  EXPECT_EQ(v.param_value(3, 0, &presence), 0.0f);  // address 0
  EXPECT_FALSE(presence);
  EXPECT_EQ(v.param_value(2, 0, &presence), 0.7f);
  EXPECT_TRUE(presence);
  presence = true;
  EXPECT_EQ(v.param_value(5, 0, &presence), 0.0f);  // no parameter 5
  EXPECT_FALSE(presence);
  EXPECT_EQ(r.faults(), 0);
}

TEST(CallRecordView, SetResultChangesExactlyFourBytes) {
  HostRecord r(8);
  const auto record_before = r.record_bytes();
  auto buffer = r.buffer_bytes();
  view_of(r).set_result(7, 2.0f);
  const unsigned char two[4] = {0x00, 0x00, 0x00, 0x40};
  std::memcpy(&buffer[28], two, 4);
  EXPECT_EQ(r.buffer_bytes(), buffer);
  EXPECT_EQ(r.record_bytes(), record_before);
}

// The engine's reads and write: a parameter's own 32 bits (a signalling NaN stays one, as
// the host stored it) and the result written as a word; write_at_address's partial writes.
TEST(CallRecordView, ParametersAndTheResultAsTheirBits) {
  HostRecord r(4);
  const HostAddress p1 = r.alloc(4), p2 = r.alloc(4);
  r.put_int32(p1, static_cast<int32_t>(0x7F800001u));  // a signalling NaN
  r.put_int32(p2, static_cast<int32_t>(0xFFC12345u));  // a negative quiet NaN with a payload
  r.set_param_address(1, p1);
  r.set_param_address(2, p2);
  r.set_field(record::kParam1Start, -1);
  const CallRecordView v = view_of(r);
  EXPECT_EQ(v.param_bits(1), 0x7F800001u);
  EXPECT_EQ(v.param_bits(2), 0xFFC12345u);
  bool presence = true;
  EXPECT_EQ(v.param_bits(3, 0, &presence), 0u);  // address 0
  EXPECT_FALSE(presence);
  r.set_param1_series(1, {1.0f, 2.0f, 3.0f, 4.0f});
  EXPECT_EQ(v.param_bits(1, 3), 0x40800000u);  // position 3 of start 1: element 3, 4.0
  EXPECT_EQ(v.param_bits(1, 4), 0u);           // outside the series: not read

  auto buffer = r.buffer_bytes();
  v.set_result_bits(3, 0x7FC00000u);
  const unsigned char nan[4] = {0x00, 0x00, 0xC0, 0x7F};
  std::memcpy(&buffer[12], nan, 4);
  EXPECT_EQ(r.buffer_bytes(), buffer);
  for (int32_t n : {0, 1, 2, 3}) {  // only the first n bytes of 2.0's 00 00 00 40
    r.put_bytes(r.result_buffer(), std::string(8, '\xEE'));
    write_at_address(2.0f, r.result_buffer(), n);
    write_bits_at_address(0x40000000u, r.result_buffer() + 4, n);
    std::vector<uint8_t> want(8, 0xEE);
    for (int32_t i = 0; i < n; ++i) want[static_cast<size_t>(i)] = want[static_cast<size_t>(i) + 4] = 0;
    const auto after = r.buffer_bytes();
    EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 8), want) << n << " bytes";
  }
  EXPECT_EQ(r.faults(), 0);
}

TEST(CallRecordView, SecurityCodeIsAnIndependentCopy) {
  HostRecord r;
  EXPECT_EQ(view_of(r).security_code(), "");  // address 0
  r.set_code("");
  EXPECT_EQ(view_of(r).security_code(), "");
  const HostAddress host_bytes = r.alloc_text("993001");
  r.set_code_address(host_bytes);
  const Text code = view_of(r).security_code();
  r.put_bytes(host_bytes, "XYZ");
  EXPECT_EQ(code, "993001");
  EXPECT_EQ(view_of(r).security_code(), "XYZ001");
  r.set_field(record::kExtraText, static_cast<int32_t>(r.alloc_text("extra")));
  EXPECT_EQ(view_of(r).extra_text(), "extra");
}

TEST(CallRecordView, RecordsTablesAndEntries) {
  HostRecord r(4);
  const CallRecordView v = view_of(r);
  unsigned char out[52];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_FALSE(v.copy_record_32(1, out));  // records_32 is 0: untouched
  EXPECT_EQ(out[0], 0xEE);
  const HostAddress records = r.alloc(32 * 3);
  for (uint32_t i = 0; i < 96; ++i) r.put_bytes(records + i, std::string(1, static_cast<char>(i)));
  r.set_field(record::kRecords32, static_cast<int32_t>(records));
  EXPECT_TRUE(v.copy_record_32(2, out));
  for (int i = 0; i < 32; ++i) ASSERT_EQ(out[i], 32 + i);
  EXPECT_EQ(out[32], 0xEE);  // exactly 32 bytes

  const HostAddress table = r.alloc(8);
  r.put_float(table, 1.5f);
  r.put_float(table + 4, 2.5f);
  r.set_field(record::kFloatTable, static_cast<int32_t>(table));
  EXPECT_EQ(v.table_value(0), 1.5f);  // counted from 0
  EXPECT_EQ(v.table_value(1), 2.5f);

  // Entry 1 holds its value itself; entry 2 is a series of 4 bars starting at 0.
  const HostAddress series = r.alloc(16);
  for (uint32_t i = 0; i < 4; ++i) r.put_float(series + 4 * i, 10.0f + static_cast<float>(i));
  const HostAddress entries = r.alloc(16);
  r.put_float(entries, 6.25f);
  r.put_int32(entries + 4, -1);
  r.put_int32(entries + 8, static_cast<int32_t>(series));
  r.put_int32(entries + 12, 0);
  r.set_field(record::kEntries, static_cast<int32_t>(entries));
  EXPECT_EQ(v.entry_value(1), 6.25f);
  EXPECT_EQ(v.entry_count(1), -1);
  EXPECT_TRUE(v.entry_is_series(2));
  EXPECT_EQ(v.entry_count(2), 4);
  EXPECT_EQ(v.entry_value(2, 4), 13.0f);
  EXPECT_EQ(v.entry_value(2, 5), 0.0f);  // outside the series: not read
  EXPECT_EQ(v.entry_value(2), 0.0f);
  EXPECT_EQ(r.faults(), 0);
}

// Every record copy: exactly its record's bytes, from array + size x (i - 1); the 32- and
// 52-byte copies give false and copy nothing where the array's address is 0 (the 20-byte
// one does not look).
TEST(CallRecordView, RecordCopiesOfEverySize) {
  const struct {
    uint32_t field;
    uint32_t size;
  } copies[] = {{record::kRecords32, 32}, {record::kRecords52, 52}, {record::kRecords20, 20}};
  for (const auto& k : copies) {
    HostRecord r(4);
    const CallRecordView v = view_of(r);
    const auto copy = [&](int32_t i, unsigned char* out) {
      if (k.size == 32) return v.copy_record_32(i, out);
      if (k.size == 52) return v.copy_record_52(i, out);
      v.copy_record_20(i, out);
      return true;
    };
    unsigned char out[64];
    std::memset(out, 0xEE, sizeof out);
    if (k.size != 20) {
      EXPECT_FALSE(copy(1, out)) << k.size;
      EXPECT_EQ(out[0], 0xEE) << k.size;
    }
    const HostAddress records = r.alloc(k.size * 3);
    for (uint32_t i = 0; i < k.size * 3; ++i) r.put_bytes(records + i, std::string(1, static_cast<char>(i)));
    r.set_field(k.field, static_cast<int32_t>(records));
    EXPECT_TRUE(copy(3, out)) << k.size;
    for (uint32_t i = 0; i < k.size; ++i) ASSERT_EQ(out[i], 2 * k.size + i) << k.size << "-byte record, byte " << i;
    EXPECT_EQ(out[k.size], 0xEE) << "exactly " << k.size << " bytes";
    EXPECT_EQ(r.faults(), 0) << k.size;
  }
}

}  // namespace
}  // namespace varnel
