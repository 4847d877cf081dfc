// End-to-end tests of the shipped Varnel1.dll, driven the way the host drives it:
// LoadLibraryA, GetProcAddress, one 104-byte call record per security laid out byte for
// byte, a result buffer the host owns, a stdcall call with one 32-bit argument.
//
//   dll_host_test.exe <path of Varnel1.dll> [gtest flags]
//
// The plug-in reads block files from <directory of the process's executable>\data\b$\Block,
// so the tests write theirs next to this program and remove them afterwards.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/call_record_layout.h"
#include "tests/e2e/plugin_host.h"
#include "tests/model/engine_model.h"
#include "tests/support/exe_dir.h"
#include "tests/support/host_folder.h"
#include "tests/support/odd_parameters.h"

namespace {

namespace record = varnel::record;
using varnel::testing::exe_dir;
using varnel::testing::FpControl;
using varnel::testing::FpControlScope;
using varnel::testing::HostFolder;

using VarnelEntry = int32_t(__stdcall*)(uint32_t record);

std::string g_dll_path;  // from the command line

// ---------------------------------------------------------------------------------------
// The host side of a call.

uint32_t address_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

constexpr uint32_t kGuardWord = 0xEEEEEEEEu;    // around the result buffer
constexpr uint32_t kPatternWord = 0xA5A5A5A5u;  // in every bar before the call
constexpr int kGuardWords = 4;

// One call record as the host lays it out, with everything it points to: the security
// code, parameters 1 to 4 (single values) and a result buffer of `bars` floats between
// guard words. Fields the plug-in must not read hold junk. Not movable: the record holds
// addresses of the other members.
class HostCall {
 public:
  HostCall(const std::string& code, int32_t bars, float slot, float mode, float lifetime)
      : code_(code), bars_(bars) {
    params_[0] = slot;
    params_[1] = mode;
    params_[2] = lifetime;
    params_[3] = 77.0f;
    area_.assign(static_cast<size_t>(kGuardWords * 2 + (bars > 0 ? bars : 1)), kPatternWord);
    for (int i = 0; i < kGuardWords; ++i) {
      area_[static_cast<size_t>(i)] = kGuardWord;
      area_[area_.size() - 1 - static_cast<size_t>(i)] = kGuardWord;
    }
    for (uint32_t offset = 0; offset < record::kRecordSize; offset += 4) set_field(offset, 0xBAD00000u + offset);
    set_field(record::kSecurityCode, address_of(code_.c_str()));
    set_field(record::kBarCount, static_cast<uint32_t>(bars));
    set_field(record::kParam1Start, static_cast<uint32_t>(-1));  // parameter 1 is a single value
    for (int n = 1; n <= 4; ++n) set_field(record::param_field(n), address_of(&params_[n - 1]));
    set_field(record::kResultBuffer, address_of(&area_[kGuardWords]));
  }
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;

  void set_field(uint32_t offset, uint32_t value) { std::memcpy(record_ + offset, &value, 4); }
  // Parameter n (1..4) given by its bits, so that the host side never holds a signalling
  // NaN in a floating-point register.
  void set_param_bits(int n, uint32_t bits) { std::memcpy(&params_[n - 1], &bits, 4); }
  // Parameter 1 as a series from bar 0, `last` at the last bar and 100.0 before it.
  void set_param1_series(uint32_t last) {
    series_.assign(static_cast<size_t>(bars_ > 0 ? bars_ : 1), 0x42C80000u);
    series_.back() = last;
    set_field(record::kParam1Start, 0);
    set_field(record::param_field(1), address_of(series_.data()));
  }
  uint32_t address() const { return address_of(record_); }

  // Remembers the host's memory as it is just before the call.
  void snapshot() {
    record_before_.assign(record_, record_ + sizeof record_);
    area_before_ = area_;
    std::memcpy(params_before_, params_, sizeof params_);
    code_before_ = code_;
  }
  int32_t call(VarnelEntry entry) {
    snapshot();
    return entry(address());
  }

  // Whether the record, the code and the parameters are byte for byte as before the call.
  bool inputs_intact() const {
    return std::memcmp(record_before_.data(), record_, sizeof record_) == 0 &&
           std::memcmp(params_before_, params_, sizeof params_) == 0 && code_ == code_before_;
  }
  // The 4-byte elements of the result buffer that the call changed, as bar indexes: guard
  // words before the buffer show as -4..-1, after it as bars, bars + 1, ...
  std::vector<int> changed_bars() const {
    std::vector<int> changed;
    for (size_t i = 0; i < area_.size(); ++i) {
      if (area_[i] != area_before_[i]) changed.push_back(static_cast<int>(i) - kGuardWords);
    }
    return changed;
  }
  float last_bar() const {
    float v;
    std::memcpy(&v, &area_[static_cast<size_t>(kGuardWords + bars_ - 1)], 4);
    return v;
  }
  uint32_t last_bar_bits() const { return area_[static_cast<size_t>(kGuardWords + bars_ - 1)]; }
  int32_t bars() const { return bars_; }

 private:
  alignas(16) uint8_t record_[record::kRecordSize] = {};
  const std::string code_;
  const int32_t bars_;
  float params_[4] = {};
  std::vector<uint32_t> area_;  // guards, bars, guards
  std::vector<uint32_t> series_;  // parameter 1 as a series, when set

  std::vector<uint8_t> record_before_;
  std::vector<uint32_t> area_before_;
  float params_before_[4] = {};
  std::string code_before_;
};

constexpr int32_t kBars = 250;

// One call as a host makes it, checking the contract on the way: n - 1 returned, exactly
// the last bar written, record and inputs untouched. Gives the value at the last bar.
float call(VarnelEntry entry, const std::string& code, float slot, float mode, float lifetime = 0.0f) {
  HostCall host(code, kBars, slot, mode, lifetime);
  const int32_t returned = host.call(entry);
  EXPECT_EQ(returned, kBars - 1) << "code " << code;
  EXPECT_EQ(host.changed_bars(), std::vector<int>{kBars - 1}) << "code " << code;
  EXPECT_TRUE(host.inputs_intact()) << "code " << code;
  return host.last_bar();
}

// The session's three kinds of call: parameter 1 the slot, 2 the mode, 3 the lifetime.
void gather(VarnelEntry entry, const std::string& block) { EXPECT_EQ(call(entry, block, 1, 1), 0.0f) << block; }
void collect(VarnelEntry entry, const std::string& stock, float slot, float lifetime = 0.0f) {
  EXPECT_EQ(call(entry, stock, slot, 0, lifetime), 0.0f) << stock;
}
float query(VarnelEntry entry, const std::string& block, float slot, float lifetime = 0.0f) {
  return call(entry, block, slot, 1, lifetime);
}

// ---------------------------------------------------------------------------------------
// The module and its block files.

// Varnel1.dll loaded for the life of the object, or until unload().
class LoadedModule {
 public:
  LoadedModule() : handle_(LoadLibraryA(g_dll_path.c_str())) {
    if (handle_ != nullptr) entry_ = reinterpret_cast<VarnelEntry>(reinterpret_cast<void*>(GetProcAddress(handle_, "_Varnel@4")));
  }
  ~LoadedModule() { unload(); }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool loaded() const { return handle_ != nullptr && entry_ != nullptr; }
  HMODULE handle() const { return handle_; }
  VarnelEntry entry() const { return entry_; }
  void unload() {
    if (handle_ != nullptr) FreeLibrary(handle_);
    handle_ = nullptr;
    entry_ = nullptr;
  }

 private:
  HMODULE handle_;
  VarnelEntry entry_ = nullptr;
};

class DllHost : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(module_.loaded()) << "cannot load " << g_dll_path << ", error " << GetLastError(); }

  // Gathers 993001 = {S100, S200} and 993002 = {S200}; the repeated 993001 completes it.
  void gather_two_blocks(VarnelEntry entry) {
    blocks_.write_members("993001", {"S100", "S200"});
    blocks_.write_members("993002", {"S200"});
    gather(entry, "993001");
    gather(entry, "993002");
    gather(entry, "993001");
  }

  HostFolder blocks_{exe_dir()};
  LoadedModule module_;
};

// ---------------------------------------------------------------------------------------

TEST_F(DllHost, ExportIsReachableByNameAndOrdinalOnly) {
  const FARPROC by_name = GetProcAddress(module_.handle(), "_Varnel@4");
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(GetProcAddress(module_.handle(), MAKEINTRESOURCEA(1)), by_name);
  for (const char* other : {"Varnel", "_Varnel", "Varnel@4", "DllMain"}) {
    EXPECT_EQ(GetProcAddress(module_.handle(), other), nullptr) << other;
  }
  EXPECT_EQ(GetProcAddress(module_.handle(), MAKEINTRESOURCEA(2)), nullptr);
}

TEST_F(DllHost, EveryCallWritesTheLastBarOnly) {
  for (int32_t bars : {1, 2, 250}) {
    for (const char* code : {"S100", "993001", ""}) {
      HostCall host(code, bars, 1, 1, 0);
      EXPECT_EQ(host.call(module_.entry()), bars - 1) << bars << " bars, code " << code;
      EXPECT_EQ(host.changed_bars(), std::vector<int>{bars - 1}) << bars << " bars, code " << code;
      EXPECT_EQ(host.last_bar(), 0.0f);
      EXPECT_TRUE(host.inputs_intact());
    }
  }
}

TEST_F(DllHost, RecordsOutsideTheContractAreSurvived) {
  EXPECT_EQ(module_.entry()(0), -1) << "record address 0";

  struct Case {
    const char* what;
    int32_t bar_count;        // written into the record
    bool zero_result_buffer;  // result buffer address 0
  };
  const Case cases[] = {
      {"bar count 0", 0, false},
      {"bar count -5", -5, false},
      {"result buffer 0", kBars, true},
  };
  for (const Case& c : cases) {
    HostCall host("S100", kBars, 1, 1, 0);
    host.set_field(record::kBarCount, static_cast<uint32_t>(c.bar_count));
    if (c.zero_result_buffer) host.set_field(record::kResultBuffer, 0);
    EXPECT_EQ(host.call(module_.entry()), c.bar_count - 1) << c.what;
    EXPECT_TRUE(host.changed_bars().empty()) << c.what;
    EXPECT_TRUE(host.inputs_intact()) << c.what;
  }
}

TEST_F(DllHost, SessionGathersCollectsAndQueries) {
  const VarnelEntry entry = module_.entry();
  gather_two_blocks(entry);
  collect(entry, "S200", 1);
  collect(entry, "S100", 1);
  collect(entry, "S999", 1);  // in no block
  EXPECT_EQ(query(entry, "993001", 1), 2.0f);
  EXPECT_EQ(query(entry, "993002", 1), 1.0f);
  EXPECT_EQ(query(entry, "993003", 1), 0.0f);  // never gathered
  EXPECT_EQ(query(entry, "993001", 2), 0.0f);  // another slot
  EXPECT_EQ(query(entry, "S100", 1), 0.0f);    // a stock in query mode
}

TEST_F(DllHost, UnloadForgetsEverything) {
  gather_two_blocks(module_.entry());
  collect(module_.entry(), "S100", 1);
  ASSERT_EQ(query(module_.entry(), "993001", 1), 1.0f);

  module_.unload();
  EXPECT_EQ(GetModuleHandleA("Varnel1.dll"), nullptr) << "the module stayed loaded";

  LoadedModule again;
  ASSERT_TRUE(again.loaded());
  const VarnelEntry entry = again.entry();
  // A catalogue or slot carried over would give 1 here; a fresh load is gathering, and
  // this call is its first block.
  EXPECT_EQ(query(entry, "993001", 1), 0.0f);
  gather(entry, "993002");
  gather(entry, "993001");  // completes: the first query's block recurs
  EXPECT_EQ(query(entry, "993001", 1), 0.0f) << "slot 1 survived the reload";
  collect(entry, "S200", 1);
  EXPECT_EQ(query(entry, "993001", 1), 1.0f);
  EXPECT_EQ(query(entry, "993002", 1), 1.0f);
}

TEST_F(DllHost, SlotExpiresAfterItsLifetime) {
  const VarnelEntry entry = module_.entry();
  gather_two_blocks(entry);
  collect(entry, "S100", 3, 1);
  ASSERT_EQ(query(entry, "993001", 3, 1), 1.0f);
  Sleep(1300);
  EXPECT_EQ(query(entry, "993001", 3, 1), 0.0f);
}

// The module changes nothing of the process state its host relies on: x87 control word,
// MXCSR, current directory. The host runs with values other than the defaults (53-bit x87
// precision, as run-times of other compilers set it; SSE rounding toward zero), so that a
// module resetting them to the defaults is caught as well as one setting its own; then
// with invalid operation, division by zero and overflow unmasked, as some run-times start
// a program; then with every exception unmasked. No call raises an exception flag, not
// even one the host masks.
TEST(DllHostState, LoadCallsAndUnloadKeepProcessState) {
  auto current_directory = [] {
    char dir[MAX_PATH];
    return std::string(dir, GetCurrentDirectoryA(MAX_PATH, dir));
  };
  HostFolder blocks(exe_dir());
  blocks.write_members("993001", {"S100"});
  const std::string cwd = current_directory();
  for (const FpControl& host : varnel::testing::kFpControls) {
    uint32_t flags = 0;
    float tally = 0;
    {
      FpControlScope scope(host);
      // As the processor holds the words (it reads a reserved bit of the x87 word as 1).
      const FpControl set = varnel::testing::fp_control();
      auto expect_host_state = [&](const char* when) {
        const FpControl now = varnel::testing::fp_control();
        EXPECT_EQ(now.x87, set.x87) << host.name << ", " << when;
        EXPECT_EQ(now.mxcsr, set.mxcsr) << host.name << ", " << when;
      };
      LoadedModule module;
      ASSERT_TRUE(module.loaded());
      expect_host_state("after load");
      varnel::testing::clear_fp_flags();
      gather(module.entry(), "993001");
      gather(module.entry(), "993001");
      collect(module.entry(), "S100", 1, 5);
      tally = query(module.entry(), "993001", 1, 5);
      __asm__ volatile("fwait");  // an x87 exception left pending would trap here
      flags = varnel::testing::fp_flags();
      expect_host_state("after calls");
      module.unload();
      expect_host_state("after unload");
    }
    EXPECT_EQ(tally, 1.0f) << host.name;
    EXPECT_EQ(flags, 0u) << host.name << ": exception flags raised (x87 bits 0-5, MXCSR bits 8-13)";
    EXPECT_EQ(current_directory(), cwd);
  }
}

// Every odd value a host formula can give (NaNs of every kind, infinities, values beyond
// 2^31 and 2^63, denormals, fractions) as the slot, the mode or the lifetime of every call
// of a session (gathering, collecting, querying, across an expiry), and as parameter 1 read
// as a series, in a host whose control state is one of the three above. No call traps or
// raises a flag, and every answer is the one the module gives with every exception masked,
// which is the literal model's. A case that traps ends the program with the exception;
// the case's name, printed first, says which.
struct OddCase {
  const FpControl* control;
  const varnel::testing::OddFloat* value;
  int which;    // the parameter that carries it
  bool series;  // parameter 1 as a series
};

std::string odd_case_name(const OddCase& c) {
  static const char* const kParameter[] = {"", "Slot", "Mode", "Lifetime"};
  std::string name = c.control == &varnel::testing::kFpControls[0]   ? "Masked"
                     : c.control == &varnel::testing::kFpControls[1] ? "RunTimeTraps"
                                                                      : "AllUnmasked";
  name += std::string("_") + kParameter[c.which] + (c.series ? "Series" : "") + "_";
  for (const char* p = c.value->name; *p != 0; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

std::vector<OddCase> odd_cases() {
  std::vector<OddCase> cases;
  for (const FpControl& control : varnel::testing::kFpControls) {
    for (const varnel::testing::OddFloat& value : varnel::testing::kOddFloats) {
      for (int which = 1; which <= 3; ++which) cases.push_back({&control, &value, which, false});
      cases.push_back({&control, &value, 1, true});
    }
  }
  return cases;
}

// The DLL's clock during the session.
int32_t g_session_tick = 0;
DWORD WINAPI session_tick() { return static_cast<DWORD>(g_session_tick); }

struct SessionAnswer {
  int32_t returned;
  uint32_t last_bar;  // the bits written
  uint32_t flags;     // exception flags the call raised
  bool contract_kept; // the last bar only written, the inputs intact
};

// The session through a freshly loaded module, each call made in the host state `control`.
std::vector<SessionAnswer> run_odd_session(const OddCase& c, const FpControl& control) {
  constexpr int32_t kSessionBars = 4;
  LoadedModule module;
  EXPECT_TRUE(module.loaded());
  if (!module.loaded()) return {};
  EXPECT_TRUE(varnel::e2e::redirect_import(module.handle(), "KERNEL32.dll", "GetTickCount",
                                           reinterpret_cast<const void*>(&session_tick)));
  std::vector<SessionAnswer> answers;
  for (const varnel::testing::ParamCall& call : varnel::testing::odd_parameter_session(c.value->bits, c.which)) {
    HostCall host(call.code, kSessionBars, 0, 0, 0);
    host.set_param_bits(1, call.slot);
    host.set_param_bits(2, call.mode);
    host.set_param_bits(3, call.lifetime);
    if (c.series) host.set_param1_series(call.slot);
    g_session_tick = call.now;
    host.snapshot();
    SessionAnswer a;
    {
      FpControlScope scope(control);
      varnel::testing::clear_fp_flags();
      a.returned = module.entry()(host.address());
      __asm__ volatile("fwait");
      a.flags = varnel::testing::fp_flags();
    }
    a.last_bar = host.last_bar_bits();
    a.contract_kept = host.changed_bars() == std::vector<int>{kSessionBars - 1} && host.inputs_intact();
    answers.push_back(a);
  }
  return answers;
}

// The same session given to the literal model, with every exception masked.
std::vector<SessionAnswer> model_session(const OddCase& c) {
  const varnel::model::BlockFiles files = varnel::testing::odd_parameter_files();
  varnel::model::EngineModel oracle;
  std::vector<SessionAnswer> answers;
  for (const varnel::testing::ParamCall& call : varnel::testing::odd_parameter_session(c.value->bits, c.which)) {
    const varnel::model::ModelOutcome out = oracle.evaluate(varnel::testing::odd_parameter_model_call(call, 4, c.series), files);
    uint32_t bits;
    std::memcpy(&bits, &out.value, 4);
    answers.push_back({out.returned, bits, 0, true});
  }
  return answers;
}

class DllFpState : public ::testing::TestWithParam<OddCase> {};

TEST_P(DllFpState, OddParameterNeverTrapsAndAnswersAsMasked) {
  const OddCase& c = GetParam();
  std::fprintf(stderr, "[ case ] %s\n", odd_case_name(c).c_str());  // named before a trap can end the program
  std::fflush(stderr);
  HostFolder blocks(exe_dir());
  for (const varnel::testing::SessionBlock& b : varnel::testing::odd_parameter_blocks()) blocks.write_members(b.code, b.members);

  const std::vector<SessionAnswer> want = model_session(c);
  const std::vector<SessionAnswer> masked = run_odd_session(c, varnel::testing::kAllMasked);
  const std::vector<SessionAnswer> got = run_odd_session(c, *c.control);
  ASSERT_EQ(got.size(), want.size());
  ASSERT_EQ(masked.size(), want.size());
  const std::vector<varnel::testing::ParamCall> calls = varnel::testing::odd_parameter_session(c.value->bits, c.which);
  for (size_t i = 0; i < want.size(); ++i) {
    const std::string what = "call " + std::to_string(i + 1) + ", " + calls[i].code + " at tick " + std::to_string(calls[i].now);
    EXPECT_EQ(got[i].flags, 0u) << what << ": exception flags raised (x87 bits 0-5, MXCSR bits 8-13)";
    EXPECT_TRUE(got[i].contract_kept) << what;
    EXPECT_EQ(got[i].returned, want[i].returned) << what;
    EXPECT_EQ(got[i].last_bar, want[i].last_bar) << what << ": the model's answer";
    EXPECT_EQ(got[i].last_bar, masked[i].last_bar) << what << ": the answer with every exception masked";
  }
}

INSTANTIATE_TEST_SUITE_P(OddParameters, DllFpState, ::testing::ValuesIn(odd_cases()),
                         [](const ::testing::TestParamInfo<OddCase>& info) { return odd_case_name(info.param); });

// ---------------------------------------------------------------------------------------
// The calling convention, seen from assembly: the host's compiler may leave ESP at any
// 4-byte boundary, and relies on stdcall (callee pops its argument, result in EAX) and on
// EBX, ESI, EDI and EBP coming back unchanged.

struct AbiProbe {
  uint32_t entry;       // in: the function to call
  uint32_t argument;    // in: its one 4-byte argument
  uint32_t esp_mod16;   // in: ESP modulo 16 just before the argument is pushed
  uint32_t eax;         // out: EAX after the call
  uint32_t esp_before;  // out: ESP just before the push
  uint32_t esp_after;   // out: ESP after the call; equal to esp_before when the callee popped
  uint32_t ebx, esi, edi, ebp;  // out: after the call
  uint32_t saved_esp;   // the probe's own
};
static_assert(offsetof(AbiProbe, eax) == 12 && offsetof(AbiProbe, ebx) == 24 && offsetof(AbiProbe, saved_esp) == 40,
              "the assembly below uses these offsets");

constexpr uint32_t kEbx = 0xB0B0B0B0u, kEsi = 0x51515151u, kEdi = 0xD1D1D1D1u, kEbp = 0xEBEBEBEBu;

extern "C" void abi_probe_call(AbiProbe* probe);
// Stand-ins that break the convention, to show that the probe sees it.
extern "C" int32_t abi_cdecl_stand_in(uint32_t);   // returns without popping
extern "C" int32_t abi_clobber_stand_in(uint32_t);  // pops, but overwrites EBX and EBP

// The probe sets the four callee-saved registers to sentinels, aligns ESP, pushes the
// argument, calls, and records what came back. Its own registers it saves and restores;
// the probe block's address is kept in memory, since every register may be lost.
__asm__(
    ".text\n"
    ".globl _abi_probe_call\n"
    "_abi_probe_call:\n"
    "  pushl %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 20(%esp), %eax\n"  // the AbiProbe*
    "  movl %eax, abi_probe_block\n"
    "  movl %esp, 40(%eax)\n"
    "  andl $-16, %esp\n"
    "  movl 8(%eax), %edx\n"
    "  negl %edx\n"
    "  andl $15, %edx\n"
    "  subl %edx, %esp\n"  // now ESP % 16 == esp_mod16
    "  movl %esp, 16(%eax)\n"
    "  movl 0(%eax), %ecx\n"
    "  pushl 4(%eax)\n"
    "  movl $0xB0B0B0B0, %ebx\n"
    "  movl $0x51515151, %esi\n"
    "  movl $0xD1D1D1D1, %edi\n"
    "  movl $0xEBEBEBEB, %ebp\n"
    "  call *%ecx\n"
    "  movl abi_probe_block, %ecx\n"
    "  movl %eax, 12(%ecx)\n"
    "  movl %esp, 20(%ecx)\n"
    "  movl %ebx, 24(%ecx)\n"
    "  movl %esi, 28(%ecx)\n"
    "  movl %edi, 32(%ecx)\n"
    "  movl %ebp, 36(%ecx)\n"
    "  movl 40(%ecx), %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n"
    ".globl _abi_cdecl_stand_in\n"
    "_abi_cdecl_stand_in:\n"
    "  movl 4(%esp), %eax\n"
    "  ret\n"
    ".globl _abi_clobber_stand_in\n"
    "_abi_clobber_stand_in:\n"
    "  movl 4(%esp), %eax\n"
    "  xorl %ebx, %ebx\n"
    "  xorl %ebp, %ebp\n"
    "  ret $4\n"
    ".data\n"
    ".balign 4\n"
    "abi_probe_block: .long 0\n"
    ".text\n");

AbiProbe probe_call(uint32_t entry, uint32_t argument, uint32_t esp_mod16) {
  AbiProbe p{};
  p.entry = entry;
  p.argument = argument;
  p.esp_mod16 = esp_mod16;
  abi_probe_call(&p);
  return p;
}

// Checks the convention for one probed call; `what` names it in failures.
void expect_convention_kept(const AbiProbe& p, const std::string& what) {
  EXPECT_EQ(p.esp_before % 16, p.esp_mod16) << what;
  EXPECT_EQ(p.esp_after, p.esp_before) << what << ": the callee did not pop exactly its 4-byte argument";
  EXPECT_EQ(p.ebx, kEbx) << what << ": EBX";
  EXPECT_EQ(p.esi, kEsi) << what << ": ESI";
  EXPECT_EQ(p.edi, kEdi) << what << ": EDI";
  EXPECT_EQ(p.ebp, kEbp) << what << ": EBP";
}

TEST(AbiProbe, SeesAConventionBroken) {
  const AbiProbe cdecl_call = probe_call(address_of(reinterpret_cast<void*>(&abi_cdecl_stand_in)), 42, 4);
  EXPECT_EQ(cdecl_call.eax, 42u);
  EXPECT_EQ(cdecl_call.esp_after, cdecl_call.esp_before - 4);
  EXPECT_EQ(cdecl_call.ebx, kEbx);

  const AbiProbe clobber = probe_call(address_of(reinterpret_cast<void*>(&abi_clobber_stand_in)), 7, 8);
  EXPECT_EQ(clobber.esp_after, clobber.esp_before);
  EXPECT_EQ(clobber.ebx, 0u);
  EXPECT_EQ(clobber.ebp, 0u);
  EXPECT_EQ(clobber.esi, kEsi);
}

// A session whose gathering, collecting and querying calls each run at all four stack
// alignments. The catalogue and the slot text are long enough for the 16-byte SSE2 search
// loops to run, so a misaligned SSE spill would fault here.
TEST_F(DllHost, StdcallConventionHoldsAtEveryStackAlignment) {
  const uint32_t entry = address_of(reinterpret_cast<void*>(module_.entry()));
  blocks_.write_members("993001", {"S100", "S200", "S300", "S400"});
  blocks_.write_members("993002", {"S200", "S400"});

  const uint32_t alignments[] = {0, 4, 8, 12};
  auto probed = [&](const std::string& code, float slot, float mode, uint32_t esp_mod16) {
    const std::string what = code + " at ESP % 16 == " + std::to_string(esp_mod16);
    HostCall host(code, kBars, slot, mode, 600);
    host.snapshot();
    const AbiProbe p = probe_call(entry, host.address(), esp_mod16);
    expect_convention_kept(p, what);
    EXPECT_EQ(static_cast<int32_t>(p.eax), kBars - 1) << what;
    EXPECT_EQ(host.changed_bars(), std::vector<int>{kBars - 1}) << what;
    EXPECT_TRUE(host.inputs_intact()) << what;
    return host.last_bar();
  };

  const char* gathered[] = {"993001", "993002", "993003", "993001"};  // 993003 has no file
  for (int i = 0; i < 4; ++i) EXPECT_EQ(probed(gathered[i], 1, 1, alignments[i]), 0.0f);
  const char* stocks[] = {"S100", "S200", "S300", "S400"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(probed(stocks[i], 1, 0, alignments[i]), 0.0f);
  for (uint32_t a : alignments) {
    EXPECT_EQ(probed("993001", 1, 1, a), 4.0f);
    EXPECT_EQ(probed("993002", 1, 1, a), 2.0f);
    // Refiling a stock already in the slot searches the whole slot text.
    EXPECT_EQ(probed("S400", 1, 0, a), 0.0f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <path of Varnel1.dll> [gtest flags]\n", argv[0]);
    return 2;
  }
  g_dll_path = argv[1];
  return RUN_ALL_TESTS();
}
