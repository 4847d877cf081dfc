/*
 * Lays out a host call record in memory and turns bytes and engine states into text for failure
 * messages. The record's setters end in raw_write and its getters in raw_read, which use the heap
 * on Windows and elsewhere the simulated space that the HostRecord constructor creates. The record
 * holds pointers as 32-bit fields, so a setter given a text or float first allocates it and then
 * stores its address. The text half is independent: describe_difference walks two states and
 * leaves the wording to compare_text, around and hex.
 */
#include "tests/support/test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#ifndef _WIN32
#include "host/simulated_memory.h"
#endif

namespace varnel::testing {
namespace {

#ifndef _WIN32
// Native: every record lives in a simulated space of its own, current while it exists.
SimulatedMemory& sim() { return *SimulatedMemory::current(); }
#endif

HostAddress raw_alloc(uint32_t n) {
#ifdef _WIN32
  // calloc gives the zero filling that alloc promises; asking for at least one byte keeps a
  // request for 0 from returning null.
  void* p = std::calloc(n ? n : 1, 1);
  return static_cast<HostAddress>(reinterpret_cast<uintptr_t>(p));
#else
  return sim().map(n);
#endif
}

void raw_free(HostAddress a) {
#ifdef _WIN32
  std::free(reinterpret_cast<void*>(static_cast<uintptr_t>(a)));
#else
  sim().unmap(a);
#endif
}

void raw_write(HostAddress a, const void* src, size_t n) {
#ifdef _WIN32
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(a)), src, n);
#else
  sim().write(a, src, n);
#endif
}

void raw_read(HostAddress a, void* dst, size_t n) {
#ifdef _WIN32
  std::memcpy(dst, reinterpret_cast<const void*>(static_cast<uintptr_t>(a)), n);
#else
  sim().read(a, dst, n);
#endif
}

}  // namespace

#ifndef _WIN32
// One simulated space per record; records are not nested in the tests.
static thread_local std::unique_ptr<SimulatedMemory> g_space;
#endif

HostRecord::HostRecord(int32_t bar_count) {
#ifndef _WIN32
  g_space = std::make_unique<SimulatedMemory>();
#endif
  // Needs the simulated space made above, and must come before set_bar_count, which writes fields
  // at record_.
  record_ = alloc(record::kRecordSize);
  set_bar_count(bar_count);
}

HostRecord::~HostRecord() {
  // Blocks go back before the space is reset, because raw_free reaches them through that space.
  for (HostAddress a : owned_) raw_free(a);
#ifndef _WIN32
  g_space.reset();
#endif
}

HostAddress HostRecord::alloc(uint32_t n) {
  const HostAddress a = raw_alloc(n);
  // Nothing is freed before the destructor, so an address handed out earlier stays valid after a
  // setter replaces it in the record.
  owned_.push_back(a);
  return a;
}

HostAddress HostRecord::alloc_text(std::string_view t) {
  // The extra byte is never written: it is the terminator, already zero from the allocation.
  // "S100" takes 5 bytes.
  const HostAddress a = alloc(static_cast<uint32_t>(t.size() + 1));
  put_bytes(a, t);
  return a;
}

void HostRecord::put_float(HostAddress a, float v) { raw_write(a, &v, 4); }
void HostRecord::put_int32(HostAddress a, int32_t v) { raw_write(a, &v, 4); }
float HostRecord::float_at(HostAddress a) const {
  float v = 0;
  raw_read(a, &v, 4);
  return v;
}
void HostRecord::put_bytes(HostAddress a, std::string_view bytes) { raw_write(a, bytes.data(), bytes.size()); }

int HostRecord::faults() const {
#ifdef _WIN32
  return 0;
#else
  return sim().faults();
#endif
}

void HostRecord::set_field(uint32_t offset, int32_t value) { put_int32(record_ + offset, value); }
int32_t HostRecord::field(uint32_t offset) const {
  int32_t v = 0;
  raw_read(record_ + offset, &v, 4);
  return v;
}

void HostRecord::set_code(std::string_view code) { set_field(record::kSecurityCode, static_cast<int32_t>(alloc_text(code))); }
void HostRecord::set_code_address(HostAddress a) { set_field(record::kSecurityCode, static_cast<int32_t>(a)); }

// The buffer grows but never shrinks: going from 250 bars to 100 keeps all 250 floats and their
// contents, while 300 allocates and fills a new one. Zero or negative counts are stored as given
// but still get one float.
void HostRecord::set_bar_count(int32_t n) {
  set_field(record::kBarCount, n);
  const uint32_t floats = n > 1 ? static_cast<uint32_t>(n) : 1u;
  if (buffer_ == 0 || floats > buffer_floats_) {
    buffer_ = alloc(4 * floats);
    buffer_floats_ = floats;
    // A recognisable pattern, so that a stray write shows.
    for (uint32_t i = 0; i < floats; ++i) put_float(buffer_ + 4 * i, -7.5f);
  }
  // Stored even when the buffer is reused, so this call undoes an earlier
  // set_result_buffer_address.
  set_field(record::kResultBuffer, static_cast<int32_t>(buffer_));
}

void HostRecord::set_param(int n, float value) {
  const HostAddress a = alloc(4);
  put_float(a, value);
  set_param_address(n, a);
  // Clears a start left by set_param1_series; set_param_address alone would leave it in place.
  if (n == 1) set_field(record::kParam1Start, -1);
}

void HostRecord::set_param_address(int n, HostAddress a) {
  set_field(record::param_field(n), static_cast<int32_t>(a));
}

void HostRecord::set_param1_series(int32_t start, const std::vector<float>& series) {
  const HostAddress a = alloc(static_cast<uint32_t>(4 * series.size()));
  for (size_t i = 0; i < series.size(); ++i) put_float(a + 4 * static_cast<uint32_t>(i), series[i]);
  set_field(record::kParam1Start, start);
  set_param_address(1, a);
}

// Changes only the field; result() and buffer_bytes() go on reading the record's own buffer_.
void HostRecord::set_result_buffer_address(HostAddress a) { set_field(record::kResultBuffer, static_cast<int32_t>(a)); }

float HostRecord::result(int32_t index) const {
  float v = 0;
  raw_read(buffer_ + 4 * static_cast<uint32_t>(index), &v, 4);
  return v;
}

std::vector<uint8_t> HostRecord::buffer_bytes() const {
  // Covers the whole allocation, not just the current bar count, so writes past a lowered count
  // show too.
  std::vector<uint8_t> out(4 * buffer_floats_);
  raw_read(buffer_, out.data(), out.size());
  return out;
}

std::vector<uint8_t> HostRecord::record_bytes() const {
  std::vector<uint8_t> out(record::kRecordSize);
  raw_read(record_, out.data(), out.size());
  return out;
}

std::string escaped(std::string_view s) {
  std::string out;
  for (char ch : s) {
    // Without the unsigned cast a byte such as 0xE9 could be negative, and would print as FFFFFFE9
    // instead of E9.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out.push_back(ch);
    } else {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      out += code;
    }
  }
  return out;
}

std::string hex(std::string_view s) { return "\"" + escaped(s) + "\""; }
std::string show(std::optional<int32_t> v) { return v ? std::to_string(*v) : "absent"; }
std::string show(std::optional<std::string_view> v) { return v ? hex(*v) : "absent"; }
std::string show(const std::vector<std::string>& pieces) {
  std::string out = "{";
  // The size is 1 only while out holds just the brace, so the first piece gets no comma.
  for (const auto& p : pieces) out += (out.size() > 1 ? ", " : "") + hex(p);
  return out + "}";
}

namespace {

// Up to 24 bytes either side of `at`, with "..." where cut.
std::string around(std::string_view t, size_t at) {
  // Tested before subtracting because size_t would wrap below zero. With at = 30 in a text of 100
  // bytes, bytes 6 to 53 are shown, cut on both sides.
  const size_t begin = at > 24 ? at - 24 : 0;
  const size_t end = std::min(t.size(), at + 24);
  return (begin > 0 ? "..." : "") + hex(t.substr(begin, end - begin)) + (end < t.size() ? "..." : "");
}

void compare_text(const std::string& part, std::string_view a, std::string_view b, const char* a_name,
                  const char* b_name, std::string& out) {
  if (a == b) return;
  // If one text is a prefix of the other, this stops at the shorter length: "S1" and "S12" differ
  // at byte 2.
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  out += part + " differs at byte " + std::to_string(at) + " (lengths " + std::to_string(a.size()) + " and " +
         std::to_string(b.size()) + "): " + a_name + " " + around(a, at) + " " + b_name + " " + around(b, at) + "\n";
}

}  // namespace

std::string describe_difference(const EngineState& a, const EngineState& b, const char* a_name, const char* b_name) {
  std::string out;
  compare_text("catalogue", a.catalogue, b.catalogue, a_name, b_name, out);
  compare_text("pending catalogue", a.pending_catalogue, b.pending_catalogue, a_name, b_name, out);
  if (a.slot_count != b.slot_count) {
    out += "slot count: " + std::string(a_name) + " " + std::to_string(a.slot_count) + ", " + b_name + " " +
           std::to_string(b.slot_count) + "\n";
  }
  // Every slot either side holds; one the other side does not hold is empty there.
  std::map<int32_t, std::pair<SlotState, SlotState>> both;
  // Indexing the map creates the missing half as a default SlotState, and the map's order makes
  // the lines come out by ascending slot number.
  for (const auto& [s, slot] : a.slots) both[s].first = slot;
  for (const auto& [s, slot] : b.slots) both[s].second = slot;
  for (const auto& [s, pair] : both) {
    const auto& [x, y] = pair;
    compare_text("slot " + std::to_string(s), x.text, y.text, a_name, b_name, out);
    if (x.stamp != y.stamp) {
      out += "stamp of slot " + std::to_string(s) + ": " + a_name + " " + std::to_string(x.stamp) + ", " + b_name +
             " " + std::to_string(y.stamp) + "\n";
    }
  }
  return out;
}

// Time stands still until a test assigns this. The value is global and carries over to the next
// test unless set again.
int32_t fake_now = 0;
int32_t fake_tick() { return fake_now; }

}  // namespace varnel::testing
