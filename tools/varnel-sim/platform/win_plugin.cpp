#include "platform/win_plugin.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "host/call_record_layout.h"
#include "platform/watchdog.h"
#include "platform/win_error.h"

namespace varnel_sim {

uint32_t address_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

namespace {

static_assert(sizeof(void*) == 4, "the host call record holds 32-bit addresses");

// The record the host fills before each call: 104 bytes of 4-byte fields. The plug-in reads
// the security code, the bar count, parameter 1's start index, parameters 1 to 3 and the
// result buffer's address; everything else stays 0 here.
struct HostCallRecord {
  uint32_t word_a, word_b, word_c;
  uint32_t security_code;  // address of the zero-terminated code
  uint32_t flag;
  int32_t bar_count;
  uint32_t records_32, records_52;
  int32_t param1_start;    // -1: parameter 1 is a single value
  uint32_t params[4];      // addresses of one float32 each
  uint32_t result_buffer;  // address of bar_count float32
  uint32_t word_d, float_table, unused_64, word_e, entries;
  uint32_t unused_76[4];
  uint32_t extra_text, records_20, word_f;
};
static_assert(sizeof(HostCallRecord) == varnel::record::kRecordSize, "record size");
static_assert(offsetof(HostCallRecord, security_code) == varnel::record::kSecurityCode, "security_code offset");
static_assert(offsetof(HostCallRecord, bar_count) == varnel::record::kBarCount, "bar_count offset");
static_assert(offsetof(HostCallRecord, param1_start) == varnel::record::kParam1Start, "param1_start offset");
static_assert(offsetof(HostCallRecord, params) == varnel::record::kParams, "params offset");
static_assert(offsetof(HostCallRecord, result_buffer) == varnel::record::kResultBuffer, "result_buffer offset");

using VarnelEntry = int32_t(__stdcall*)(uint32_t record);


// A bit pattern no plug-in writes (a quiet NaN with a payload): every result element holds
// it before a call, so the elements the call wrote can be told from those it left alone.
constexpr uint32_t kUntouched = 0x7FC5A5A5u;

// The plug-in, loaded. Each call has a call record and a result buffer of its own, as long
// as --bars, so that calls from several threads never share one.
class WinPlugin : public Plugin {
 public:
  WinPlugin(HMODULE module, VarnelEntry entry, int32_t bars) : module_(module), entry_(entry), bars_(bars) {}
  ~WinPlugin() override {
    g_watch.stage_started = GetTickCount();
    g_watch.stage = "unloading";
    FreeLibrary(module_);
    g_watch.stage = nullptr;
    stop_watchdog();
  }

  bool call(const std::string& code, int32_t slot, float mode, int32_t lifetime, float& result,
            std::string& fault) override {
    float params[3] = {static_cast<float>(slot), mode, static_cast<float>(lifetime)};
    std::vector<uint32_t> results(static_cast<size_t>(bars_));  // float32 bits, one per bar
    HostCallRecord record{};
    record.security_code = address_of(code.c_str());
    record.bar_count = static_cast<int32_t>(results.size());
    record.param1_start = -1;
    for (int i = 0; i < 3; ++i) record.params[i] = address_of(&params[i]);
    record.result_buffer = address_of(results.data());
    std::fill(results.begin(), results.end(), kUntouched);
    const HostCallRecord record_before = record;
    float params_before[3];
    std::memcpy(params_before, params, sizeof params);

    const int32_t returned = entry_(address_of(&record));

    const int32_t last = record.bar_count - 1;
    if (returned != last) {
      fault = "returned " + std::to_string(returned) + ", expected " + std::to_string(last) + " (the bar count minus 1)";
      return false;
    }
    for (size_t i = 0; i + 1 < results.size(); ++i) {
      if (results[i] != kUntouched) {
        fault = "changed result element " + std::to_string(i) + " of " + std::to_string(results.size()) +
                " (only element " + std::to_string(last) + " may change)";
        return false;
      }
    }
    if (results.back() == kUntouched) {
      fault = "wrote no value into the last result element";
      return false;
    }
    if (std::memcmp(&record_before, &record, sizeof record) != 0 || std::memcmp(params_before, params, sizeof params) != 0) {
      fault = "changed the call record or its parameters";
      return false;
    }
    std::memcpy(&result, &results.back(), sizeof result);
    return true;
  }

 private:
  HMODULE module_;
  VarnelEntry entry_;
  int32_t bars_;
};

}  // namespace

std::unique_ptr<Plugin> load_plugin_module(const std::wstring& wide_path, const std::string& path, int32_t bars,
                                           std::string& error) {
  g_watch.stage_started = GetTickCount();
  g_watch.stage = "loading";
  start_watchdog();
  // The full path keeps the system's search order from picking up another copy.
  const HMODULE module = LoadLibraryW(wide_path.c_str());
  const DWORD load_error = GetLastError();
  g_watch.stage = nullptr;
  if (module == nullptr) {
    stop_watchdog();
    error = "cannot load " + path + ": " + system_message(load_error, path);
    if (load_error == ERROR_BAD_EXE_FORMAT) error += "; the host loads only a 32-bit (PE32, x86) DLL";
    return nullptr;
  }
  const auto entry = reinterpret_cast<VarnelEntry>(reinterpret_cast<void*>(GetProcAddress(module, "_Varnel@4")));
  if (entry == nullptr) {
    FreeLibrary(module);
    stop_watchdog();
    error = path + " has no export _Varnel@4";
    return nullptr;
  }
  return std::make_unique<WinPlugin>(module, entry, bars);
}

}  // namespace varnel_sim
