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
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/call_record_layout.h"
#include "tests/support/exe_dir.h"
#include "tests/support/host_folder.h"

namespace {

namespace record = varnel::record;
using varnel::testing::exe_dir;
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
  int32_t bars() const { return bars_; }

 private:
  alignas(16) uint8_t record_[record::kRecordSize] = {};
  const std::string code_;
  const int32_t bars_;
  float params_[4] = {};
  std::vector<uint32_t> area_;  // guards, bars, guards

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
// MXCSR, current directory. The host here runs with values other than the defaults (53-bit
// x87 precision, as run-times of other compilers set it; SSE rounding toward zero), so
// that a module resetting them to the defaults is caught as well as one setting its own.
TEST(DllHostState, LoadCallsAndUnloadKeepProcessState) {
  auto fpu_control = [] {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
  };
  auto set_fpu_control = [](uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); };
  auto current_directory = [] {
    char dir[MAX_PATH];
    return std::string(dir, GetCurrentDirectoryA(MAX_PATH, dir));
  };
  constexpr uint16_t kHostControlWord = 0x027F;
  constexpr unsigned kHostMxcsr = 0x7F80;  // all exceptions masked, rounding toward zero
  const uint16_t saved_cw = fpu_control();
  const unsigned saved_mxcsr = _mm_getcsr();
  auto expect_host_state = [&](const char* when) {
    EXPECT_EQ(fpu_control(), kHostControlWord) << when;
    EXPECT_EQ(_mm_getcsr(), kHostMxcsr) << when;
  };

  HostFolder blocks(exe_dir());
  blocks.write_members("993001", {"S100"});
  const std::string cwd = current_directory();
  set_fpu_control(kHostControlWord);
  _mm_setcsr(kHostMxcsr);
  {
    LoadedModule module;
    ASSERT_TRUE(module.loaded());
    expect_host_state("after load");
    gather(module.entry(), "993001");
    gather(module.entry(), "993001");
    collect(module.entry(), "S100", 1, 5);
    EXPECT_EQ(query(module.entry(), "993001", 1, 5), 1.0f);
    expect_host_state("after calls");
  }
  expect_host_state("after unload");
  EXPECT_EQ(current_directory(), cwd);
  set_fpu_control(saved_cw);
  _mm_setcsr(saved_mxcsr);
}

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
