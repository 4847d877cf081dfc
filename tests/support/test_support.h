// test_support.h — fixtures shared by the unit tests and fuzzers: a host call record laid
// out byte for byte in the simulated address space (native) or in real memory (Windows), a
// fake clock, and bytes and engine states as readable text for failure messages. Host
// folders with block files are in host_folder.h and block_file.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_state.h"
#include "host/call_record_layout.h"
#include "host/host_memory.h"

namespace varnel::testing {

// A host call record with its parameters, security code and result buffer, in memory the
// view can read: the simulated space in native builds, the heap on Windows.
class HostRecord {
 public:
  explicit HostRecord(int32_t bar_count = 250);
  ~HostRecord();
  HostRecord(const HostRecord&) = delete;
  HostRecord& operator=(const HostRecord&) = delete;

  HostAddress address() const { return record_; }
  void set_code(std::string_view code);      // a fresh zero-terminated copy
  void set_code_address(HostAddress a);      // e.g. 0
  void set_bar_count(int32_t n);             // keeps the result buffer at max(n, 1) floats
  void set_param(int n, float value);        // parameter n (1..4) as a single value
  void set_param_address(int n, HostAddress a);
  void set_param1_series(int32_t start, const std::vector<float>& series);
  void set_result_buffer_address(HostAddress a);
  void set_field(uint32_t offset, int32_t value);
  int32_t field(uint32_t offset) const;

  HostAddress result_buffer() const { return buffer_; }
  // Reads or writes outside mapped host memory so far (native builds; 0 on Windows, where
  // such an access would crash instead).
  int faults() const;
  float result(int32_t index) const;
  std::vector<uint8_t> buffer_bytes() const;
  std::vector<uint8_t> record_bytes() const;

  HostAddress alloc(uint32_t n);             // zero-filled host memory freed with the record
  HostAddress alloc_text(std::string_view t);
  void put_float(HostAddress a, float v);
  float float_at(HostAddress a) const;
  void put_bytes(HostAddress a, std::string_view bytes);
  void put_int32(HostAddress a, int32_t v);

 private:
  std::vector<HostAddress> owned_;
  HostAddress record_ = 0;
  HostAddress buffer_ = 0;
  uint32_t buffer_floats_ = 0;
};

// Bytes as readable text for failure messages: printable ASCII as it is, every other byte
// (and '"', '\\') as \xNN. hex() adds the quotes.
std::string escaped(std::string_view s);
std::string hex(std::string_view s);
std::string show(std::optional<int32_t> v);           // a number, or "absent"
std::string show(std::optional<std::string_view> v);  // hex(), or "absent"
std::string show(const std::vector<std::string>& pieces);

// One line per difference between two engine states, naming the part, the first differing
// byte and the bytes around it hex-escaped; "" when the states are equal. A slot one side
// holds and the other does not is compared with an empty one.
//   describe_difference(a, b, "engine", "model")
//     -> "slot 2 differs at byte 7 (lengths 10 and 10): engine \"993001,S1;\" model \"993001,S2;\"\n"
std::string describe_difference(const EngineState& a, const EngineState& b, const char* a_name = "engine",
                                const char* b_name = "model");

// The fake tick counter: a tick source for TallyEngine::set_tick_source.
extern int32_t fake_now;
int32_t fake_tick();

}  // namespace varnel::testing
