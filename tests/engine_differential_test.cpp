// The engine against its literal model (tests/model/engine_model.h) over random sessions:
// random block sets and block files in a temporary run directory, then random calls
// through real call records with a fake clock. After every call both sides must agree on
// the return value, the one value written (or that nothing is written), and every piece of
// state: catalogue, pending catalogue, each slot's text and stamp.
//
// Reproducible: session i runs on seed base + i; the base comes from VARNEL_ENGINE_SEED
// when set. A mismatch prints the seed and the calls of the session so far.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>

#include "engine/tally_engine.h"
#include "tests/model/engine_model.h"
#include "tests/support/block_file.h"
#include "tests/support/host_folder.h"
#include "tests/support/odd_parameters.h"
#include "tests/support/test_support.h"

#ifndef _WIN32
#include "host/simulated_memory.h"
#endif

namespace varnel {
namespace {

using model::BlockFiles;
using model::EngineModel;
using model::ModelCall;
using model::ModelOutcome;
using testing::fake_now;
using testing::HostRecord;
using testing::block_file_bytes;
using testing::HostFolder;

// ---- The oracle's own anchor: the worked examples, literally ---------------------------

TEST(EngineModel, ReproducesTheWorkedExamples) {
  BlockFiles files;
  files["993001"] = block_file_bytes({"S100", "S200"});
  files["993002"] = block_file_bytes({"S200"});
  files["993003"] = block_file_bytes({"A", "B", "A"});
  EngineModel m;
  auto call = [&](const char* code, float slot, float mode, float lifetime, int32_t now) {
    ModelCall c;
    c.code = code;
    c.bar_count = 3;
    c.param1_present = true;
    c.param1_value = slot;
    c.param2 = mode;
    c.param3 = lifetime;
    c.now = now;
    return m.evaluate(c, files);
  };
  for (const char* code : {"993001", "993002", "993003", "993001"}) call(code, 1, 0, 0, 0);
  ASSERT_EQ(m.catalogue(), "S100,S200,=993001\r\nS200,=993002\r\nA,B,A,=993003\r\n");

  const struct {
    const char* stock;
    const char* slot_after;
  } filings[] = {
      {"S200", "993001,993002,S200;"},
      {"S100", "993001,993002,S200;993001,S100;"},
      {"S200", "993001,S100;993001,993002,S200;"},  // rotated to the end
      {"S200", "993001,S100;993001,993002,S200;"},  // already last: unchanged
      {"s200", "993001,S100;993001,993002,S200;s200;"},  // case matters in the split
      {"A", "993001,S100;993001,993002,S200;s200;,993003,A;"},  // listed twice in one block
      {"RQZ", "993001,S100;993001,993002,S200;s200;,993003,A;RQZ;"},
      {"QZ", "993001,S100;993001,993002,S200;s200;,993003,A;RQZ;QZ;"},  // "QZ;" only as a whole entry
  };
  for (const auto& f : filings) {
    call(f.stock, 1, 0, 0, 500);
    EXPECT_EQ(m.slot_text(1), f.slot_after) << f.stock;
  }
  EXPECT_EQ(call("993001", 1, 1, 0, 500).value, 2.0f);
  EXPECT_EQ(call("993002", 1, 1, 0, 500).value, 1.0f);
  EXPECT_EQ(call("993003", 1, 1, 0, 500).value, 1.0f);
  // Lifetime 5: 5000 ms after the last filing survives, one more millisecond clears.
  EXPECT_EQ(call("993001", 1, 1, 5, 5500).value, 2.0f);
  EXPECT_EQ(call("993001", 1, 1, 5, 5501).value, 0.0f);
  EXPECT_EQ(m.slot_text(1), "");
  EXPECT_EQ(m.slot_stamp(1), 0);

  // A block code ending in an odd run of 0x80-0xFF bytes swallows its line's "\r".
  BlockFiles odd;
  odd["993\xB0"] = block_file_bytes({"S1"});
  odd["993002"] = block_file_bytes({"S2"});
  EngineModel m2;
  for (const char* code : {"993\xB0", "993002", "993\xB0"}) {
    ModelCall c;
    c.code = code;
    m2.evaluate(c, odd);
  }
  ModelCall c;
  c.code = "S1";
  c.param1_present = true;
  c.param1_value = 1;
  m2.evaluate(c, odd);
  EXPECT_EQ(m2.slot_text(1), "993\xB0\r\nS2,=993002,S1;");
}

TEST(EngineModel, WholeEntrySplit) {
  const struct {
    const char* slot;
    const char* entry;
    std::vector<std::string> parts;
  } cases[] = {
      {"A;B;A;C;", "A;", {"", "B;", "C;"}},
      {"RQZ;", "QZ;", {"RQZ;"}},
      {"A;", "A;", {""}},
      {"B;A;A;", "A;", {"B;", ""}},
      {"x\xB0;A;", "A;", {"x\xB0;"}},  // ";" after a lead byte is still a boundary byte
  };
  for (const auto& c : cases) {
    const TextArray parts = model::split_at_whole_entry(c.slot, c.entry);
    std::vector<std::string> got;
    for (int32_t i = 1; i <= parts.member_count(); ++i) got.push_back(parts.at(i));
    EXPECT_EQ(got, c.parts) << c.slot << " at " << c.entry;
  }
}

// ---- Random sessions ------------------------------------------------------------------------

std::string float_text(float f) {
  std::ostringstream s;
  s.precision(9);
  s << f;
  return s.str();
}

// Bytes 0x80-0xFF that are no letters in the usual Windows code pages, so that file names
// made of them never fold together on a case-blind file system.
const char kHighBytes[] = {'\x80', '\x81', '\xA4', '\xB0', '\xB6', '\xBB', '\xD7', '\xF7'};

// Stock codes: tails of one another, letter-case twins, high bytes, an "=", and codes with
// a ";" that hold another stock's whole entry.
const char* const kStocks[] = {"S100", "100", "00",  "s100", "S200", "200",  "S1",      "S10",
                               "QZ",   "RQZ", "AB",  "ab",   "B",    "X=Y",  "\xB0S",   "S\xB0",
                               "\xB0", "9931", "S\xB0\xB0", "Z",  "AB;B", "B;B", "QZ;S1"};

// Codes that must never be opened, each with a trap file that it would reach if it were.
struct UnsafeCode {
  const char* code;
  const char* trap_dir;   // under Block/, created when not empty
  const char* trap_file;  // under Block/, as written
};
const UnsafeCode kUnsafe[] = {
    {"9931\\9932", "9931", "9931/9932.blk"},
    {"993/7", "993", "993/7.blk"},
    {"993\\..\\993X9", "993", "993X9.blk"},
    {"993:1", "", "993:1.blk"},
    {"993\t1", "", "993\t1.blk"},
};

class Session {
 public:
  Session(uint32_t seed, EnginePaths paths) : seed_(seed), rng_(seed), paths_(paths), engine_(paths) {
    engine_.set_run_directory(dir_.path());
    engine_.set_tick_source(&testing::fake_tick);
    // Half the sessions keep no idle entry beyond what the slots hold, so that entries are
    // dropped and built again, and their space reclaimed, all the time.
    keeps_idle_ = chance(50);
    if (!keeps_idle_) engine_.set_idle_entry_bytes(0);
    // A quarter of the indexed sessions give the run index a budget of a few KB, which some
    // catalogues' builds pass and others do not: the session then switches, when its
    // catalogue completes, to the scans that answer in the index's place. Taken from the
    // seed, so that the sessions' calls stay those of their seeds.
    if (paths == EnginePaths::indexed && seed % 4 == 1) {
      index_budget_ = 512 + (seed * 2654435761u >> 8) % 8192;
      engine_.set_index_budget(index_budget_);
    }
    make_blocks();
  }

  // Runs the calls; false (with a failure reported) at the first disagreement.
  bool run(int calls) {
    now_ = static_cast<uint32_t>(pick(0, 3) == 0 ? 2147483647u - below(20000) : below(1000000));
    for (int i = 0; i < calls; ++i) {
      if (!one_call()) return false;
    }
    return true;
  }

 private:
  uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }
  template <class T, size_t N>
  const T& any(const T (&a)[N]) { return a[below(N)]; }
  template <class T>
  const T& any(const std::vector<T>& v) { return v[below(static_cast<uint32_t>(v.size()))]; }

  std::string block_path(std::string_view name) const {
#ifdef _WIN32
    return dir_.path() + "\\data\\b$\\Block\\" + std::string(name);
#else
    return dir_.path() + "/data/b$/Block/" + std::string(name);
#endif
  }
  // Through the C library's narrow-path open, as the engine opens its files: the same
  // bytes reach the same name on both platforms.
  void write_file(std::string_view name, const ByteString& bytes) const {
    FILE* f = std::fopen(block_path(name).c_str(), "wb");
    if (f == nullptr) return;  // not a file name here (e.g. a tab on Windows)
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  Text digits(int lo, int hi) {
    Text t;
    for (int n = pick(lo, hi); n > 0; --n) t.push_back(static_cast<char>('0' + below(10)));
    return t;
  }

  // A lead byte of a two-byte character, any of them: it takes the byte after it.
  char lead_byte() { return static_cast<char>(pick(0x81, 0xFE)); }

  // A member code as a block file lists it: mostly a stock code; in one of four, one with a
  // lead byte right before it (the stock is then not listed), at its end (the lead byte
  // takes the "," that follows), or right before a "993" (which gathering then does not
  // find there).
  Text member() {
    Text m = any(kStocks);
    switch (pick(0, 11)) {
      case 0: return lead_byte() + m;
      case 1: return m + lead_byte();
      case 2: return Text(1, lead_byte()) + "993" + digits(0, 3);
      default: return m;
    }
  }

  // A block code holding a lead byte (one of kHighBytes: block codes name files): inside it,
  // at its end, or right before a "993" inside it, whose bytes are then no block key.
  Text code_with_lead_byte() {
    Text code = "993" + digits(0, 2);
    const size_t at = static_cast<size_t>(pick(3, static_cast<int>(code.size())));
    code.insert(at, 1, any(kHighBytes));
    if (chance(50)) code.insert(at + 1, "993" + digits(0, 2));
    if (chance(40)) code.push_back(any(kHighBytes));
    return code;
  }

  // A query's block code that begins inside one gathered: its tail from a "993" that is
  // not its start (after a lead byte, mostly no character start), or any block code.
  Text inner_block_code() {
    const Text& b = any(blocks_);
    const size_t inner = b.find("993", 1);
    return inner == Text::npos ? b : b.substr(inner);
  }

  ByteString block_file() {
    const int kind = pick(0, 9);
    if (kind == 0) {  // short: four bytes or fewer, any of them zero or not
      ByteString b;
      for (int n = pick(0, 4); n > 0; --n) b.push_back(chance(50) ? '\0' : 'S');
      return b;
    }
    ByteString b("\x02\x00\x00\x00", 4);
    if (chance(20)) b[pick(0, 3)] = static_cast<char>(below(256));
    for (int n = pick(0, 6); n > 0; --n) {
      members_.push_back(member());
      b += members_.back();
      const int run = pick(0, 19);
      const size_t zeros = run < 15 ? 4 : run == 15 ? 2 : run == 16 ? 5 : run == 17 ? 8 : run == 18 ? 0 : 3;
      b.append(zeros, '\0');
    }
    if (chance(10)) b += "TAIL";
    return b;
  }

  void make_blocks() {
    std::filesystem::create_directories(std::filesystem::path(dir_.path()) / "data" / "b$" / "Block");
    for (int n = pick(2, 7); n > 0; --n) {
      Text code;
      const int kind = pick(0, 22);
      if (kind < 12 || blocks_.empty()) {
        code = "993" + digits(1, 4);
      } else if (kind < 15) {  // a prefix or an extension of a code gathered before
        code = any(blocks_);
        if (chance(50) && code.size() > 4) code.resize(pick(4, static_cast<int>(code.size()) - 1));
        else code += digits(1, 2);
      } else if (kind < 18) {
        code = code_with_lead_byte();
      } else if (kind == 18) {
        code = "993";
      } else if (kind < 21) {  // letters, so that letter-case twins exist
        code = "993";
        for (int k = pick(1, 3); k > 0; --k) code.push_back(static_cast<char>((chance(50) ? 'A' : 'a') + below(2)));
        code += digits(0, 1);
      } else if (kind == 21) {  // a separator of entries inside the code
        code = "993" + digits(1, 2) + (chance(50) ? "," : ";") + digits(0, 2);
      } else {
        const UnsafeCode& u = any(kUnsafe);
        code = u.code;
        if (*u.trap_dir) std::filesystem::create_directories(block_path(u.trap_dir));
        if (*u.trap_file) {
          // The file is there for any code that names it; the model must know it too.
          write_file(u.trap_file, block_file_bytes({"TRAP", "S100"}));
          const std::string name = u.trap_file;
          if (name.find('/') == std::string::npos) files_[name.substr(0, name.size() - 4)] = block_file_bytes({"TRAP", "S100"});
        }
      }
      blocks_.push_back(code);
      // One file per name a case-blind file system tells apart.
      if (is_safe_file_name(code) && !visible_file(code) && pick(0, 9) > 1) {
        files_[code] = block_file();
        write_file(code + ".blk", files_[code]);
      }
    }
  }
  static Text folded(Text t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  }
  // Whether the engine finds a file for the code: by exact name, or on Windows by a name
  // equal up to letter case. The model gets the file under the code as the engine sees it.
  bool visible_file(const Text& code) {
    if (files_.count(code)) return true;
#ifdef _WIN32
    for (const auto& [name, bytes] : files_) {
      if (folded(name) == folded(code)) {
        files_[code] = bytes;
        return true;
      }
    }
#else
    for (const auto& entry : files_) {
      if (folded(entry.first) == folded(code)) return true;
    }
#endif
    return false;
  }
  static Text case_twin(Text t) {
    for (char& c : t) {
      const auto u = static_cast<unsigned char>(c);
      c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
    }
    return t;
  }

  // The code and mode of the next call. While gathering, the host mostly walks its block
  // list. Afterwards most calls collect a stock or query a block; the rest mix codes and
  // modes freely.
  Text call_code(bool gathering, bool& absent, float& mode) {
    static const float kCollect[] = {0.0f, 0.0f, 0.0f, 0.7f, -0.5f, std::numeric_limits<float>::quiet_NaN(),
                                     4294967296.0f, 1e30f};
    static const float kQuery[] = {1.0f, 1.0f, 1.0f, 2.0f, -1.0f, 1.5f, 3e9f};
    absent = false;
    const int purpose = pick(0, 99);
    mode = purpose < 50 ? any(kCollect) : any(kQuery);
    if (chance(3)) mode = raw_float();
    const int kind = pick(0, 99);
    if (gathering) {
      if (kind < 80) return blocks_[walk_++ % blocks_.size()];  // the host walks its list
      if (kind < 83) return any(blocks_);
      if (kind < 86) return case_twin(any(blocks_));  // completion is case-sensitive
      if (kind < 95) return any(kStocks);
      if (kind < 97) return "993" + digits(3, 3);  // a block without a file
      absent = true;
      return Text();
    }
    if (purpose < 45) {  // collect a stock
      if (kind < 60 && !members_.empty()) return any(members_);
      if (kind < 80) return any(kStocks);
      if (kind < 90) return case_twin(any(kStocks));
      if (kind < 95) return "";
      absent = true;
      return Text();
    }
    if (purpose >= 50 && purpose < 90) {  // query a block
      if (kind < 68) return any(blocks_);
      if (kind < 75) return inner_block_code();
      if (kind < 90) return case_twin(any(blocks_));
      if (kind < 94) return any(blocks_) + (chance(50) ? "," : ";") + (chance(50) ? any(kStocks) : Text());
      return "993" + digits(1, 4);
    }
    if (kind < 40) return any(blocks_);
    if (kind < 80) return any(kStocks);
    if (kind < 90) return any(blocks_) + any(kStocks);
    absent = true;
    return Text();
  }

  // Mostly one of a few slots, so that calls meet in them: small numbers and numbers near
  // the largest a float parameter holds exactly, which must cost and answer alike.
  float slot_number() {
    static const float kUsual[] = {1.0f, 2.0f, 3.0f, 16777216.0f, 12000000.0f};
    static const float kOdd[] = {0.0f, -1.0f, 0.9f, -0.5f, 2.9f, 40.0f, 3e9f, 4294967808.0f, 2147483520.0f,
                                 std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    if (chance(90)) return any(kUsual);
    return chance(50) ? any(kOdd) : raw_float();
  }
  float lifetime() {
    static const float kLifetimes[] = {-3.0f, 1.0f, 2.0f, 5.0f, 10.0f, 2.7f, 2147483.0f, 3e9f};
    if (chance(3)) return raw_float();
    return chance(50) ? 0.0f : any(kLifetimes);
  }
  // Any 32-bit pattern: NaNs with every payload, infinities, denormals, values beyond
  // 2^31 and 2^63; mostly one of the odd values a host formula gives.
  float raw_float() {
    uint32_t bits = std::uniform_int_distribution<uint32_t>()(rng_);
    if (chance(50)) bits = any(testing::kOddFloats).bits;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  int32_t bar_count() {
    const int kind = pick(0, 99);
    if (kind < 70) return pick(1, 5);
    if (kind < 90) return 250;
    if (kind < 94) return 0;
    if (kind < 97) return -pick(1, 3);
    if (kind < 98) return std::numeric_limits<int32_t>::min();
    return pick(1000, 5000);
  }

  // The clock moves mostly forward a little, sometimes exactly to a slot's boundary, across
  // 2^31 or the wrap, a long way, or (rarely) back.
  void advance_clock(int32_t slot, float lifetime) {
    const int kind = pick(0, 99);
    const int32_t l = truncate_to_int(lifetime);
    if (kind < 70) {
      now_ += below(400);
    } else if (kind < 82 && slot >= 1 && slot <= model_.slot_count() && l > 0 && l < 4000000) {
      now_ = static_cast<uint32_t>(model_.slot_stamp(slot)) + static_cast<uint32_t>(l) * 1000u + below(2);
    } else if (kind < 87) {
      now_ = 2147483647u - below(3000);
    } else if (kind < 92) {
      now_ = 4294967295u - below(3000);
    } else if (kind < 97) {
      now_ += below(50000000);
    } else {
      now_ -= below(500) + 1;
    }
    fake_now = static_cast<int32_t>(now_);
  }

  bool one_call() {
    const bool gathering = model_.catalogue().empty();
    ModelCall c;
    bool code_absent = false;
    float mode = 0.0f;
    c.code = call_code(gathering, code_absent, mode);
    c.bar_count = bar_count();
    const float slot = slot_number();
    c.param2 = mode;
    c.param3 = lifetime();
    if (chance(5)) c.param2.reset();
    if (chance(5)) c.param3.reset();
    c.result_buffer_present = !chance(5);
    c.record_present = !chance(2);

    if (gathering && is_safe_file_name(c.code)) visible_file(c.code);
    record_.set_bar_count(c.bar_count);
    if (code_absent) record_.set_code_address(0);
    else record_.set_code(c.code);

    // Parameter 1: mostly a single value; sometimes absent, or a series whose element at
    // the last bar holds the slot number and every other element a different one.
    std::vector<float> series;
    const int p1 = pick(0, 99);
    if (p1 < 5) {
      record_.set_param_address(1, 0);
      record_.set_field(record::kParam1Start, chance(50) ? -1 : 0);
      c.param1_start = record_.field(record::kParam1Start);
    } else if (p1 < 15 && c.bar_count <= 5000) {
      const int32_t n = c.bar_count;
      const int64_t starts[] = {0, 1, int64_t{n} - 1, n, int64_t{n} + 2, 1000, -1};
      c.param1_start = static_cast<int32_t>(std::max<int64_t>(-1, any(starts)));
      if (c.param1_start < 0) {
        series = {slot};  // a single value behind the series' address
      } else {
        series.resize(static_cast<size_t>(std::max<int32_t>(n, 0)));
        for (size_t i = 0; i < series.size(); ++i) series[i] = static_cast<float>(60 + i % 7);
        if (n >= 1) series[static_cast<size_t>(n - 1)] = slot;
      }
      record_.set_param1_series(c.param1_start, series);
      c.param1_present = true;
      c.param1_value = series.empty() ? 0.0f : series[0];
      c.param1_element = [&series](int64_t i) { return series.at(static_cast<size_t>(i)); };
    } else {
      record_.set_param(1, slot);
      c.param1_present = true;
      c.param1_start = -1;
      c.param1_value = slot;
    }
    if (c.param2) record_.set_param(2, *c.param2);
    else record_.set_param_address(2, 0);
    if (c.param3) record_.set_param(3, *c.param3);
    else record_.set_param_address(3, 0);
    if (!c.result_buffer_present) record_.set_result_buffer_address(0);

    const int32_t slot_int = truncate_to_int(c.param1_present ? (c.param1_start < 0 ? c.param1_value : slot) : 0.0f);
    advance_clock(slot_int, c.param3.value_or(0.0f));
    c.now = fake_now;
    log_.push_back(describe(c, code_absent, slot));

    const std::vector<uint8_t> buffer_before = record_.buffer_bytes();
    const std::vector<uint8_t> record_before = record_.record_bytes();
    const int faults_before = record_.faults();
#ifndef _WIN32
    const int writes_before = SimulatedMemory::current()->writes();
#endif
    // The engine runs as in a host that unmasks invalid operation, division by zero and
    // overflow; no instruction may even raise a flag of a masked one.
    int32_t returned;
    uint32_t fp_flags;
    {
      testing::FpControlScope host(testing::kRunTimeTraps);
      returned = engine_.evaluate(c.record_present ? record_.address() : 0);
      fp_flags = testing::fp_flags();
    }
#ifndef _WIN32
    const int writes = SimulatedMemory::current()->writes() - writes_before;
#endif
    const int faults = record_.faults() - faults_before;
    const std::vector<uint8_t> buffer_after = record_.buffer_bytes();
    const std::vector<uint8_t> record_after = record_.record_bytes();
    if (!c.result_buffer_present) record_.set_result_buffer_address(record_.result_buffer());

    const ModelOutcome want = model_.evaluate(c, files_);

    std::vector<uint8_t> buffer_want = buffer_before;
    if (want.written) std::memcpy(buffer_want.data() + 4 * static_cast<size_t>(want.result_index), &want.value, 4);

    std::ostringstream diff;
    if (returned != want.returned) diff << "returned " << returned << ", model " << want.returned << "\n";
    if (buffer_after != buffer_want) {
      diff << "result buffer differs; model " << (want.written ? "writes " + float_text(want.value) : "writes nothing");
      if (c.bar_count >= 1 && static_cast<size_t>(c.bar_count) * 4 <= buffer_after.size()) {
        float got = 0;
        std::memcpy(&got, buffer_after.data() + 4 * static_cast<size_t>(c.bar_count - 1), 4);
        diff << ", last bar holds " << float_text(got);
      }
      diff << "\n";
    }
#ifndef _WIN32
    if (writes != (want.written ? 1 : 0)) diff << writes << " writes into host memory\n";
#endif
    if (faults != 0) diff << faults << " accesses outside host memory\n";
    if (fp_flags != 0) diff << "floating-point exception flags raised: 0x" << std::hex << fp_flags << std::dec << "\n";
    if (record_after != record_before) diff << "the call record changed\n";
    compare_state(diff);
    if (diff.str().empty()) return true;

    std::ostringstream report;
    report << (paths_ == EnginePaths::indexed ? "indexed" : "scan-only") << " paths"
           << (keeps_idle_ ? "" : ", no idle entries kept")
           << (index_budget_ > 0 ? ", an index budget of " + std::to_string(index_budget_) + " bytes" : std::string())
#ifdef VARNEL_FEW_HASHES
           << ", four hashes in all (unit_tests_few_hashes)"
#endif
           << ", seed " << seed_
           << " (VARNEL_ENGINE_SEED=" << seed_ << " runs it first)\nblocks:";
    for (size_t i = 0; i < blocks_.size(); ++i) {
      const Text& b = blocks_[i];
      if (std::find(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(i), b) != blocks_.begin() + static_cast<std::ptrdiff_t>(i)) continue;
      const auto f = files_.find(b);
      report << " " << testing::hex(b) << "=" << (f == files_.end() ? "missing" : testing::hex(f->second));
    }
    report << "\ncalls:\n";
    for (const std::string& line : log_) report << "  " << line << "\n";
    report << "after the last call:\n" << diff.str();
    ADD_FAILURE() << report.str();
    return false;
  }

  void compare_state(std::ostringstream& diff) const { diff << testing::describe_difference(engine_.state(), model_.state()); }

  static std::string describe(const ModelCall& c, bool code_absent, float slot) {
    std::ostringstream s;
    if (!c.record_present) s << "[record 0] ";
    s << "code " << (code_absent ? "absent" : testing::hex(c.code)) << " n " << c.bar_count << " p1 ";
    if (!c.param1_present) s << "absent";
    else if (c.param1_start < 0) s << float_text(c.param1_value);
    else s << "series start " << c.param1_start << " last bar " << float_text(slot);
    s << " p2 " << (c.param2 ? float_text(*c.param2) : "absent") << " p3 "
      << (c.param3 ? float_text(*c.param3) : "absent") << (c.result_buffer_present ? "" : " [buffer 0]") << " now "
      << c.now;
    return s.str();
  }

  const uint32_t seed_;
  std::mt19937 rng_;
  const EnginePaths paths_;
  size_t index_budget_ = 0;  // 0: the DLL's own
  bool keeps_idle_ = true;
  HostFolder dir_;
  HostRecord record_{3};
  TallyEngine engine_;
  EngineModel model_;
  std::vector<Text> blocks_;
  std::vector<Text> members_;  // the stocks the block files list
  BlockFiles files_;
  size_t walk_ = 0;
  uint32_t now_ = 0;
  std::vector<std::string> log_;
};

uint32_t base_seed() {
  const char* env = std::getenv("VARNEL_ENGINE_SEED");
  return env != nullptr ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : 20240601u;
}

// Both ways of answering: the indexes with their fallbacks, and the scans alone.
class EngineDifferential : public ::testing::TestWithParam<EnginePaths> {};

TEST_P(EngineDifferential, RandomSessionsAgreeWithTheModel) {
  const uint32_t base = base_seed();
  for (uint32_t i = 0; i < 300; ++i) {
    Session session(base + i, GetParam());
    if (!session.run(90)) return;  // one reported session is enough to debug
  }
}

// Long sessions, so that slots and the catalogue switch between their indexed and scanned
// forms part-way: a stock with ";" filed after many plain ones, query codes with "," or ";".
TEST_P(EngineDifferential, LongSessionsSwitchingFormsAgreeWithTheModel) {
  const uint32_t base = base_seed() + 100000;
  for (uint32_t i = 0; i < 40; ++i) {
    Session session(base + i, GetParam());
    if (!session.run(700)) return;
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, EngineDifferential, ::testing::Values(EnginePaths::indexed, EnginePaths::scan_only),
                         [](const ::testing::TestParamInfo<EnginePaths>& info) {
                           return info.param == EnginePaths::indexed ? "Indexed" : "ScanOnly";
                         });

}  // namespace
}  // namespace varnel
