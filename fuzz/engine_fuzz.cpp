// The real engine against its literal model (tests/model/engine_model.h), driven through
// call records in the simulated host address space. The input is decoded into a set of
// block files (written to a run directory of the process's own) and a sequence of calls;
// each call is laid out afresh in host memory and given to both sides. Any difference in
// the return value, the one value written or the engine state aborts, and so does any
// access outside mapped host memory unless the call deliberately carries a bad address.
//
// Host memory is laid out so that a stray access shows:
//   - the record is exactly 104 bytes, each text exactly its bytes and terminator;
//   - a result buffer of up to kFullBars floats is mapped whole and pre-filled with a
//     pattern no result can have; for other bar counts (huge, zero, negative) only one
//     float is mapped, at the address where element n - 1 lands (32-bit wrap), so any
//     write but the one allowed is a fault or a second write;
//   - a series is mapped whole or, likewise, as the one element at the last bar; a series
//     with no valid bar lies at an unmapped address, so reading it at all is a fault.
#include <fuzzer/FuzzedDataProvider.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/tally_engine.h"
#include "host/call_record_layout.h"
#include "host/simulated_memory.h"
#include "tests/model/engine_model.h"
#include "tests/support/block_file.h"
#include "tests/support/host_folder.h"
#include "tests/support/test_support.h"

namespace {

using namespace varnel;
using model::BlockFiles;
using testing::hex;
using model::EngineModel;
using model::ModelCall;
using model::ModelOutcome;

constexpr int32_t kFullBars = 4096;
constexpr int kMaxCalls = 64;
constexpr HostAddress kUnmapped = 0xBAD00000u;  // nothing is ever mapped up there

// Bytes for arbitrary codes and file bodies: the separators and markers of catalogue and
// slot texts, letters of both cases, path bytes, control bytes and lead bytes 0x80-0xFF.
constexpr char kCodeBytes[] = {',', '=', '\r', '\n', ';', 'A', 'a', 'B', 'b', 'S', '9', '3', '0', '1',
                               '\\', '/', ':', '\x01', '\t', '\x80', '\xB0', '\xC1', '\xE1', '\xFF', ' ', '.'};

const char* const kStocks[] = {"S100", "100", "00", "s100", "S200", "200", "S1", "S10", "QZ", "RQZ", "AB",
                               "ab", "B", "X=Y", "\xB0S", "S\xB0", "\xB0", "9931", "AB;B", "B;B", "Z",
                               "S\r\n", "="};

const char* const kBlocks[] = {"9930",   "99301",  "993012", "993",        "993\xB0", "993\xB0\xB1", "993A",
                               "993a",   "993T",   "99310",  "9931\\9932", "993:1",   "993\t1",      "993x\\..\\993T",
                               "993/7",  "99302",  "993\xB0" "993", "9930\xC1" "99301"};

// A block file that a code could reach only through a path it should never be put into;
// its contents are known to the model under the one safe code that names it, "993T".
const char kTrapCode[] = "993T";


std::string num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}

// The process's run directory: the trap files once, block files per input.
struct Disk {
  testing::HostFolder dir;
  std::vector<std::string> written;
  ByteString trap = testing::block_file_bytes({"TRAP", "S100", "AB"});

  Disk() {
    const std::filesystem::path block = dir.block_folder();
    std::filesystem::create_directories(block / "9931");
    std::filesystem::create_directories(block / "993x");
    std::filesystem::create_directories(block / "993");
    dir.write_block(kTrapCode, trap);
    dir.write_block("9931/9932", trap);
    dir.write_block("993:1", trap);
    dir.write_block("993\t1", trap);
    dir.write_block("993/7", trap);
  }
  void clear() {
    for (const std::string& code : written) dir.remove_block(code);
    written.clear();
  }
  void write(const std::string& code, const ByteString& bytes) {
    dir.write_block(code, bytes);
    written.push_back(code);
  }
};

Disk& disk() {
  static Disk d;
  return d;
}

class Driver {
 public:
  // The input's first byte picks the engine's paths: the indexes with their fallbacks, or
  // the scans alone; whether entries no slot holds are kept (as in the DLL) or dropped at
  // the next entry built, so that dropping and building again are fuzzed too; and whether
  // the run index's budget is the DLL's or a few KB, which most builds pass, so that the
  // budget's checks at every step are fuzzed too.
  explicit Driver(FuzzedDataProvider& in) : Driver(in, in.ConsumeIntegralInRange(0, 7)) {}
  Driver(FuzzedDataProvider& in, int choice)
      : in_(in), paths_(choice & 1 ? EnginePaths::indexed : EnginePaths::scan_only), keeps_idle_(choice & 2),
        small_budget_(choice & 4), engine_(paths_) {
    engine_.set_run_directory(disk().dir.path());
    engine_.set_tick_source(&testing::fake_tick);
    if (!keeps_idle_) engine_.set_idle_entry_bytes(0);
    if (small_budget_) engine_.set_index_budget(2048 + in_.ConsumeIntegralInRange<size_t>(0, 8192));
    now_ = in_.ConsumeIntegral<uint32_t>();
  }

  void make_blocks() {
    disk().clear();
    files_.clear();
    files_[kTrapCode] = disk().trap;
    // A few stocks that the block files list and the collect calls name, so that entries
    // of the same stocks meet in a slot.
    for (int k = 0; k < 4; ++k) {
      focus_.push_back(in_.ConsumeIntegralInRange(0, 3) != 0 ? Text(in_.PickValueInArray(kStocks))
                                                              : raw_bytes(in_.ConsumeIntegralInRange<size_t>(1, 6), false));
    }
    for (int n = in_.ConsumeIntegralInRange(0, 6); n > 0; --n) {
      const std::string code = block_code();
      blocks_.push_back(code);
      const int kind = in_.ConsumeIntegralInRange(0, 3);
      if (kind == 0 || !is_safe_file_name(code) || code == kTrapCode || code.size() > 100) continue;  // no file
      ByteString bytes;
      if (kind == 1) {
        bytes = raw_bytes(in_.ConsumeIntegralInRange<size_t>(0, 48), true);
      } else {
        bytes = raw_bytes(4, true);  // the header, dropped
        for (int m = in_.ConsumeIntegralInRange(0, 6); m > 0; --m) {
          bytes += member();
          bytes.append(in_.ConsumeIntegralInRange<size_t>(0, 9), '\0');
        }
      }
      files_[code] = bytes;
      disk().write(code, bytes);
    }
  }

  void run() {
    for (int i = 0; i < kMaxCalls && in_.remaining_bytes() > 0; ++i) one_call();
  }

 private:
  ByteString raw_bytes(size_t n, bool zeros) {
    ByteString b;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t k = in_.ConsumeIntegral<uint8_t>();
      b.push_back(zeros && k % 8 == 0 ? '\0' : kCodeBytes[k % sizeof kCodeBytes]);
    }
    return b;
  }
  // A member code: one the collect calls name, or any stock; in one of four with a lead
  // byte of a two-byte character right before it, at its end (taking the comma after it),
  // or right before a "993".
  Text member() {
    const Text m = in_.ConsumeBool() ? focus_[in_.ConsumeIntegralInRange(0, 3)] : Text(in_.PickValueInArray(kStocks));
    const int kind = in_.ConsumeIntegralInRange(0, 11);
    if (kind > 2) return m;
    const char lead = static_cast<char>(in_.ConsumeIntegralInRange(0x81, 0xFE));
    return kind == 0 ? lead + m : kind == 1 ? m + lead : lead + Text("993") + raw_bytes(in_.ConsumeIntegralInRange<size_t>(0, 3), false);
  }
  std::string block_code() {
    if (in_.ConsumeBool()) return in_.PickValueInArray(kBlocks);
    return "993" + raw_bytes(in_.ConsumeIntegralInRange<size_t>(0, 5), false);
  }

  float number() {
    static const float kValues[] = {0.0f, 1.0f, 2.0f, 3.0f, 2.9f, 0.5f, -0.5f, -1.0f, 10.0f, 5.0f,
                                    1.5f, 3e9f, 4294967296.0f, 4294967808.0f, 1e30f, -1e30f,
                                    __builtin_nanf(""), __builtin_inff(), 2147483.0f, 2147483648.0f};
    float v;
    if (in_.ConsumeBool()) {
      v = in_.PickValueInArray(kValues);
    } else {
      const uint32_t bits = in_.ConsumeIntegral<uint32_t>();
      std::memcpy(&v, &bits, 4);
    }
    return v;
  }
  // A slot number as the host passes it: mostly one of a few, so that calls meet in a
  // slot, small ones and ones near the largest a float holds exactly; otherwise any float.
  float slot_value() {
    static const float kUsual[] = {1.0f, 2.0f, 3.0f, 16777216.0f, 12000000.0f};
    if (in_.ConsumeIntegralInRange(0, 3) != 0) return kUsual[in_.ConsumeIntegralInRange<size_t>(0, 4)];
    return number();
  }

  HostAddress map(uint32_t n) {
    const HostAddress a = mem_.map(n);
    regions_.push_back(a);
    return a;
  }
  HostAddress map_float(float v) {
    const HostAddress a = map(4);
    mem_.put_float(a, v);
    return a;
  }

  // What a call is for: anything, or the steps of a typical session (collect a stock,
  // query a block, walk the block list), which then take ordinary values.
  enum Purpose { kAny, kCollect, kQuery, kWalk };

  // One call as it is decoded and laid out in host memory, step by step.
  struct PlannedCall {
    Purpose purpose = kAny;
    ModelCall c;              // the call as the model sees it
    bool bad = false;         // the call carries an address that faults on purpose
    std::string what;         // the call, for the failure message
    HostAddress code_address = 0;
    int32_t n = 0;            // the bar count
    bool full = false;        // a result buffer (and series) of n floats is mapped whole
    HostAddress last_offset = 0;  // of element n - 1
    HostAddress p1 = 0;
    HostAddress p23[2] = {0, 0};
    HostAddress buffer = 0;
    HostAddress cell = 0;     // where the one allowed write lands; 0 when none can
    HostAddress record = 0;
  };

  // The steps in the order they read the input, which keeps the corpus's meaning.
  void one_call() {
    PlannedCall call;
    call.purpose = static_cast<Purpose>(in_.ConsumeIntegralInRange(0, 3));
    lay_out_code(call);
    choose_bar_count(call);
    lay_out_param1(call);
    lay_out_params_2_and_3(call);
    lay_out_result_buffer(call);
    lay_out_record(call);
    advance_clock(call);
    log_.push_back(call.what);
    evaluate_and_compare(call);
    for (HostAddress a : regions_) mem_.unmap(a);
    regions_.clear();
  }

  // The security code: a stock, a block, raw bytes, absent, unmapped or unterminated.
  void lay_out_code(PlannedCall& call) {
    ModelCall& c = call.c;
    const int code_kind = call.purpose == kAny ? in_.ConsumeIntegralInRange(0, 9) : 0;
    if (call.purpose == kCollect) {
      c.code = in_.ConsumeIntegralInRange(0, 3) != 0 ? focus_[in_.ConsumeIntegralInRange(0, 3)] : Text(in_.PickValueInArray(kStocks));
    } else if (call.purpose == kQuery) {
      c.code = !blocks_.empty() && in_.ConsumeBool() ? blocks_[in_.ConsumeIntegralInRange<size_t>(0, blocks_.size() - 1)] : block_code();
    } else if (call.purpose == kWalk) {
      c.code = blocks_.empty() ? block_code() : blocks_[walk_++ % blocks_.size()];
    } else if (code_kind <= 3) {
      c.code = block_code();
    } else if (code_kind <= 6) {
      c.code = in_.PickValueInArray(kStocks);
    } else if (code_kind == 7) {
      c.code = raw_bytes(in_.ConsumeIntegralInRange<size_t>(0, 12), false);
    }
    if (code_kind <= 7) {
      call.code_address = mem_.map_text(c.code);
      regions_.push_back(call.code_address);
      call.what += "code " + hex(c.code);
    } else if (code_kind == 8 || in_.ConsumeBool()) {
      call.what += "code absent";
    } else if (in_.ConsumeBool()) {
      call.code_address = kUnmapped + 0x100;
      call.bad = true;
      call.what += "code at an unmapped address";
    } else {  // a text that runs to the end of its region without a terminator
      c.code = raw_bytes(in_.ConsumeIntegralInRange<size_t>(1, 8), false);
      call.code_address = map(static_cast<uint32_t>(c.code.size()));
      mem_.put_bytes(call.code_address, c.code);
      call.bad = true;
      call.what += "unterminated code " + hex(c.code);
    }
  }

  void choose_bar_count(PlannedCall& call) {
    static const int32_t kBars[] = {1, 1, 2, 3, 5, 250, 0, -1, -7, INT32_MIN, INT32_MAX, kFullBars, kFullBars + 1};
    static const int32_t kOrdinaryBars[] = {1, 2, 3, 250};
    ModelCall& c = call.c;
    if (call.purpose != kAny) c.bar_count = in_.PickValueInArray(kOrdinaryBars);
    else c.bar_count = in_.ConsumeBool() ? in_.PickValueInArray(kBars) : in_.ConsumeIntegral<int32_t>();
    call.n = c.bar_count;
    call.full = call.n >= 1 && call.n <= kFullBars;
    call.last_offset = 4u * (static_cast<uint32_t>(call.n) - 1u);
    call.what += " n " + std::to_string(call.n);
  }

  // Parameter 1: a single slot value, a series read at its last bar, absent, or unmapped.
  void lay_out_param1(PlannedCall& call) {
    ModelCall& c = call.c;
    const int32_t n = call.n;
    c.param1_start = -1;
    const int p1_kind = call.purpose == kAny ? in_.ConsumeIntegralInRange(0, 9) : 0;
    if (p1_kind <= 5) {
      c.param1_present = true;
      c.param1_value = slot_value();
      call.p1 = map_float(c.param1_value);
      call.what += " p1 " + num(c.param1_value);
    } else if (p1_kind <= 8) {
      static const int32_t kStarts[] = {0, 1, 2, 249, 250, INT32_MAX};
      c.param1_start = in_.ConsumeBool() ? in_.PickValueInArray(kStarts) : in_.ConsumeIntegralInRange<int32_t>(0, INT32_MAX);
      const float at_last = slot_value();
      const bool readable = n >= 1 && c.param1_start < n;
      if (!readable) {
        call.p1 = kUnmapped;  // no valid bar: reading anything is a fault
      } else if (call.full) {
        call.p1 = map(4u * static_cast<uint32_t>(n));
        for (int32_t i = 0; i < n - 1; ++i) mem_.put_float(call.p1 + 4u * static_cast<uint32_t>(i), 90.0f + static_cast<float>(i % 5));
        mem_.put_float(call.p1 + call.last_offset, at_last);
      } else {
        call.p1 = map_float(at_last) - call.last_offset;
      }
      c.param1_present = call.p1 != 0;
      c.param1_element = [at_last, n](int64_t i) {
        if (i != static_cast<int64_t>(n) - 1) std::abort();  // the model reads only the last bar
        return at_last;
      };
      call.what += " p1 series start " + std::to_string(c.param1_start) + " last bar " + num(at_last);
    } else if (in_.ConsumeBool()) {
      call.what += " p1 absent";
      c.param1_start = in_.ConsumeBool() ? -1 : 0;
    } else {
      call.p1 = kUnmapped + 0x200;
      call.bad = true;
      c.param1_present = true;
      c.param1_value = 0.0f;  // what an unmapped address reads as
      call.what += " p1 at an unmapped address";
    }
  }

  // Parameters 2 (the mode) and 3 (the lifetime): any number, absent or unmapped; a
  // session's step gives parameter 2 its mode.
  void lay_out_params_2_and_3(PlannedCall& call) {
    std::optional<float>* values[2] = {&call.c.param2, &call.c.param3};
    for (int k = 0; k < 2; ++k) {
      const int kind = call.purpose == kAny ? in_.ConsumeIntegralInRange(0, 9) : 0;
      if (k == 0 && (call.purpose == kCollect || call.purpose == kQuery)) {
        *values[k] = call.purpose == kCollect ? 0.0f : 1.0f;
        call.p23[k] = map_float(**values[k]);
        call.what += " p2 " + num(**values[k]);
      } else if (kind <= 7) {
        *values[k] = number();
        call.p23[k] = map_float(**values[k]);
        call.what += (k == 0 ? " p2 " : " p3 ") + num(**values[k]);
      } else if (kind == 8) {
        call.what += k == 0 ? " p2 absent" : " p3 absent";
      } else {
        call.p23[k] = kUnmapped + 0x300 + 4u * static_cast<uint32_t>(k);
        *values[k] = 0.0f;
        call.bad = true;
        call.what += k == 0 ? " p2 unmapped" : " p3 unmapped";
      }
    }
  }

  // The result buffer: address 0, whole, or the one float at the last bar.
  void lay_out_result_buffer(PlannedCall& call) {
    if (in_.ConsumeIntegralInRange(0, 15) == 0) {
      call.what += " buffer 0";
    } else if (call.full) {
      call.buffer = map(4u * static_cast<uint32_t>(call.n));
      for (int32_t i = 0; i < call.n; ++i) mem_.put_int32(call.buffer + 4u * static_cast<uint32_t>(i), -1);
      call.cell = call.buffer + call.last_offset;
    } else {
      call.cell = map(4);
      mem_.put_int32(call.cell, -1);
      call.buffer = call.cell - call.last_offset;
    }
    call.c.result_buffer_present = call.buffer != 0;
  }

  // The record, pointing at all of the above; now and then address 0, or an unmapped one.
  void lay_out_record(PlannedCall& call) {
    const HostAddress rec = map(record::kRecordSize);
    for (uint32_t off = 0; off < record::kRecordSize; off += 4) mem_.put_int32(rec + off, 0x5A5A5A5A);
    mem_.put_int32(rec + record::kSecurityCode, static_cast<int32_t>(call.code_address));
    mem_.put_int32(rec + record::kBarCount, call.n);
    mem_.put_int32(rec + record::kParam1Start, call.c.param1_start);
    mem_.put_int32(rec + record::param_field(1), static_cast<int32_t>(call.p1));
    mem_.put_int32(rec + record::param_field(2), static_cast<int32_t>(call.p23[0]));
    mem_.put_int32(rec + record::param_field(3), static_cast<int32_t>(call.p23[1]));
    mem_.put_int32(rec + record::param_field(4), static_cast<int32_t>(kUnmapped + 0x400));  // never read
    mem_.put_int32(rec + record::kResultBuffer, static_cast<int32_t>(call.buffer));
    call.record = rec;
    const int record_kind = in_.ConsumeIntegralInRange(0, 31);
    if (record_kind == 0) {
      call.record = 0;
      call.c.record_present = false;
      call.what = "[record 0] " + call.what;
    } else if (record_kind == 1) {
      // Every field reads as 0: no code, no bars, parameter 1 a series at address 0.
      call.record = kUnmapped + 0x1000;
      call.bad = true;
      call.c = ModelCall();
      call.c.bar_count = 0;
      call.c.param1_start = 0;
      call.c.result_buffer_present = false;
      call.what = "[record unmapped] " + call.what;
    }
  }

  // The clock: a small step, a step to just around slot s's expiry, or anywhere.
  void advance_clock(PlannedCall& call) {
    ModelCall& c = call.c;
    const int clock_kind = in_.ConsumeIntegralInRange(0, 7);
    const int32_t s = truncate_to_int(c.param1_present && c.param1_start < 0 ? c.param1_value : 0.0f);
    const int32_t l = truncate_to_int(c.param3.value_or(0.0f));
    if (clock_kind <= 3) {
      now_ += in_.ConsumeIntegralInRange<uint32_t>(0, 3000);
    } else if (clock_kind <= 5 && s >= 1 && s <= model_.slot_count() && l > 0) {
      now_ = static_cast<uint32_t>(model_.slot_stamp(s)) + static_cast<uint32_t>(l) * 1000u +
             static_cast<uint32_t>(in_.ConsumeIntegralInRange(-1, 1));
    } else {
      now_ = in_.ConsumeIntegral<uint32_t>();
    }
    testing::fake_now = static_cast<int32_t>(now_);
    c.now = testing::fake_now;
    call.what += " now " + std::to_string(c.now);
  }

  // Gives the call to both sides; any difference in what they return, write, fault on or
  // hold afterwards ends the run.
  void evaluate_and_compare(const PlannedCall& call) {
    const int faults_before = mem_.faults();
    const int writes_before = mem_.writes();
    // The engine runs as in a host that unmasks invalid operation, division by zero and
    // overflow: an instruction that signals one is a crash (SIGFPE) the fuzzer reports.
    // No instruction may raise any flag either, inexact and underflow included, since a
    // host may unmask those too.
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    const int32_t returned = engine_.evaluate(call.record);
    fedisableexcept(FE_ALL_EXCEPT);
    const int fp_flags = std::fetestexcept(FE_ALL_EXCEPT);
    const int faults = mem_.faults() - faults_before;
    const int writes = mem_.writes() - writes_before;
    const ModelOutcome want = model_.evaluate(call.c, files_);

    std::string diff;
    if (returned != want.returned) diff += "returned " + std::to_string(returned) + ", model " + std::to_string(want.returned) + "\n";
    if (writes != (want.written ? 1 : 0)) diff += std::to_string(writes) + " writes, model " + (want.written ? "1\n" : "0\n");
    if (!call.bad && faults != 0) diff += std::to_string(faults) + " accesses outside host memory\n";
    if (fp_flags != 0) diff += "floating-point exception flags raised: " + std::to_string(fp_flags) + "\n";
    if (want.written) {
      float got = 0;
      if (call.cell == 0 || !mem_.read(call.cell, &got, 4) || std::memcmp(&got, &want.value, 4) != 0)
        diff += "last bar " + num(got) + ", model " + num(want.value) + "\n";
    }
    compare_state(diff);
    if (!diff.empty()) fail(diff);
  }

  void compare_state(std::string& diff) const { diff += testing::describe_difference(engine_.state(), model_.state()); }

  [[noreturn]] void fail(const std::string& diff) const {
    std::fprintf(stderr, "engine (%s paths%s%s) and model differ\nblock files:",
                 paths_ == EnginePaths::indexed ? "indexed" : "scan-only", keeps_idle_ ? "" : ", no idle entries kept",
                 small_budget_ ? ", a small index budget" : "");
    for (const auto& [code, bytes] : files_) std::fprintf(stderr, " %s=%s", hex(code).c_str(), hex(bytes).c_str());
    std::fprintf(stderr, "\ncalls:\n");
    for (const std::string& line : log_) std::fprintf(stderr, "  %s\n", line.c_str());
    std::fprintf(stderr, "after the last call:\n%s", diff.c_str());
    std::error_code ec;
    std::filesystem::remove_all(disk().dir.path(), ec);  // abort runs no destructors
    std::abort();
  }

  FuzzedDataProvider& in_;
  SimulatedMemory mem_;
  std::vector<HostAddress> regions_;
  const EnginePaths paths_;
  const bool keeps_idle_;
  const bool small_budget_;
  TallyEngine engine_;
  EngineModel model_;
  BlockFiles files_;
  std::vector<Text> focus_;   // stocks the files list and collect calls name
  std::vector<Text> blocks_;  // the block codes of this input, in the host's list order
  size_t walk_ = 0;
  uint32_t now_ = 0;
  std::vector<std::string> log_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Driver driver(in);
  driver.make_blocks();
  driver.run();
  return 0;
}
