// call_record_layout.h — where each field of the host's call record lies: one home for the
// offsets, read by CallRecordView and written by the tests' host records.
//
// The record is 104 bytes of 4-byte little-endian fields. Nothing at or past kRecordSize
// is read.
#pragma once

#include <cstdint>

namespace varnel::record {

constexpr uint32_t kWordA = 0;
constexpr uint32_t kWordB = 4;
constexpr uint32_t kWordC = 8;
constexpr uint32_t kSecurityCode = 12;  // address of a text, may be 0
constexpr uint32_t kFlag = 16;
constexpr uint32_t kBarCount = 20;
constexpr uint32_t kRecords32 = 24;     // address of 32-byte records
constexpr uint32_t kRecords52 = 28;     // address of 52-byte records
constexpr uint32_t kParam1Start = 32;   // < 0: parameter 1 is a single value; >= 0: a series
                                        // whose first valid element has this index
constexpr uint32_t kParams = 36;        // addresses of parameters 1..4 (may be 0), 4 bytes apart
constexpr uint32_t kResultBuffer = 52;
constexpr uint32_t kWordD = 56;
constexpr uint32_t kFloatTable = 60;
constexpr uint32_t kWordE = 68;
constexpr uint32_t kEntries = 72;       // address of 8-byte entries: data, start
constexpr uint32_t kExtraText = 92;
constexpr uint32_t kRecords20 = 96;     // address of 20-byte records
constexpr uint32_t kWordF = 100;
constexpr uint32_t kRecordSize = 104;

// The address field of parameter n, 1..4.
constexpr uint32_t param_field(int32_t n) { return kParams + 4 * static_cast<uint32_t>(n - 1); }

}  // namespace varnel::record
