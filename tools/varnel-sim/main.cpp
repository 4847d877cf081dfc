// varnel-sim.exe — a console host for Varnel1.dll. It loads the plug-in from its own folder
// the way the host application does (LoadLibraryA with the full path, GetProcAddress of
// "_Varnel@4", one call record per security, stdcall), replays a session of three phases
// (gather the blocks, collect the stocks, query the blocks) and prints each block's tally.
//
// It talks to the plug-in only through the DLL: nothing of the plug-in's own code is linked
// in, so what it shows is what the shipped module answers.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "session.h"

using namespace varnel_sim;

namespace {

static_assert(sizeof(void*) == 4, "the host call record holds 32-bit addresses");

enum ExitCode { kDone = 0, kBadOption = 2, kBadInput = 3, kNoPlugin = 4, kPluginFault = 5 };

// The record the host fills before each call: 104 bytes of 4-byte fields. The plug-in reads
// the security code, the bar count, parameter 1's start index, parameters 1 to 3 and the
// result buffer's address; everything else stays 0 here.
struct HostCallRecord {
  uint32_t word_a, word_b, word_c;
  uint32_t security_code;  // address of the zero-terminated code
  uint32_t flag;
  int32_t bar_count;
  uint32_t records_32, records_52;
  int32_t param1_start;  // -1: parameter 1 is a single value
  uint32_t params[4];    // addresses of one float32 each
  uint32_t result_buffer;  // address of bar_count float32
  uint32_t word_d, float_table, unused_64, word_e, entries;
  uint32_t unused_76[4];
  uint32_t extra_text, records_20, word_f;
};
static_assert(sizeof(HostCallRecord) == 104, "record size");
static_assert(offsetof(HostCallRecord, security_code) == 12, "security_code offset");
static_assert(offsetof(HostCallRecord, bar_count) == 20, "bar_count offset");
static_assert(offsetof(HostCallRecord, param1_start) == 32, "param1_start offset");
static_assert(offsetof(HostCallRecord, params) == 36, "params offset");
static_assert(offsetof(HostCallRecord, result_buffer) == 52, "result_buffer offset");

using VarnelEntry = int32_t(__stdcall*)(uint32_t record);

uint32_t address_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// A bit pattern no plug-in writes (a quiet NaN with a payload): every result element holds
// it before a call, so the elements the call wrote can be told from those it left alone.
constexpr uint32_t kUntouched = 0x7FC5A5A5u;

float bits_to_float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// One security of the session, with its own call record, parameters and result buffer, as
// the host keeps them. The record is filled right before each call, so the object may move.
class SecurityCall {
 public:
  SecurityCall(std::string code, int32_t bars) : code_(std::move(code)), results_(bars) {}

  const std::string& code() const { return code_; }
  float last_result() const { return bits_to_float(results_.back()); }

  // Calls the plug-in once. False, with `error` saying how, when it broke the contract: it
  // must return the bar count minus 1, write the last result element, and change nothing
  // else of the host's (no other element, no field of the record, no parameter).
  bool call(VarnelEntry entry, float slot, float mode, float lifetime, std::string& error) {
    params_[0] = slot;
    params_[1] = mode;
    params_[2] = lifetime;
    record_ = HostCallRecord{};
    record_.security_code = address_of(code_.c_str());
    record_.bar_count = static_cast<int32_t>(results_.size());
    record_.param1_start = -1;
    for (int i = 0; i < 3; ++i) record_.params[i] = address_of(&params_[i]);
    record_.result_buffer = address_of(results_.data());
    std::fill(results_.begin(), results_.end(), kUntouched);

    const HostCallRecord record_before = record_;
    float params_before[3];
    std::memcpy(params_before, params_, sizeof params_);

    const int32_t returned = entry(address_of(&record_));

    const int32_t last = record_.bar_count - 1;
    char text[160];
    if (returned != last) {
      std::snprintf(text, sizeof text, "returned %ld, expected %ld (the bar count minus 1)",
                    static_cast<long>(returned), static_cast<long>(last));
      error = text;
      return false;
    }
    for (size_t i = 0; i + 1 < results_.size(); ++i) {
      if (results_[i] != kUntouched) {
        std::snprintf(text, sizeof text, "changed result element %lu of %lu (only element %ld may change)",
                      static_cast<unsigned long>(i), static_cast<unsigned long>(results_.size()),
                      static_cast<long>(last));
        error = text;
        return false;
      }
    }
    if (results_.back() == kUntouched) {
      error = "wrote no value into the last result element";
      return false;
    }
    if (std::memcmp(&record_before, &record_, sizeof record_) != 0 ||
        std::memcmp(params_before, params_, sizeof params_) != 0) {
      error = "changed the call record or its parameters";
      return false;
    }
    return true;
  }

 private:
  std::string code_;
  std::vector<uint32_t> results_;  // float32 bits, one per bar
  float params_[3] = {};
  HostCallRecord record_ = {};
};

std::string own_folder() {
  std::vector<char> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return ".";
    if (n < path.size()) {
      std::string full(path.data(), n);
      const size_t slash = full.find_last_of("\\/");
      return slash == std::string::npos ? std::string(".") : full.substr(0, slash);
    }
    path.resize(path.size() * 2);  // truncated: try again with more room
  }
}

std::string system_message(DWORD code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n != 0 && text != nullptr ? std::string(text, n) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.')) {
    message.pop_back();
  }
  char number[32];
  std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
  return message.empty() ? std::string(number) : message + " (" + number + ")";
}

// Every *.blk file name of the Block folder without its extension, sorted by bytes.
bool list_block_files(const std::string& block_folder, std::vector<std::string>& codes) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((block_folder + "\\*.blk").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    const std::string name = found.cFileName;
    // The pattern also matches longer extensions through their short names: keep ".blk" only.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && name.size() > 4 &&
        _stricmp(name.c_str() + name.size() - 4, ".blk") == 0) {
      codes.push_back(name.substr(0, name.size() - 4));
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  std::sort(codes.begin(), codes.end());
  return !codes.empty();
}

// Keeps the block codes of a list, each once, in list order; says what it drops.
std::vector<std::string> distinct_block_codes(const std::vector<std::string>& codes, const std::string& source) {
  std::vector<std::string> blocks;
  std::set<std::string> seen;
  for (const std::string& code : codes) {
    if (!is_block_code(code)) {
      std::fprintf(stderr, "varnel-sim: warning: %s in %s is not a block code (block codes begin with 993); skipped\n",
                   code.c_str(), source.c_str());
      continue;
    }
    if (seen.insert(code).second) blocks.push_back(code);
  }
  return blocks;
}

int fail(ExitCode code, const std::string& message) {
  std::fprintf(stderr, "varnel-sim: %s\n", message.c_str());
  return code;
}

// One call of the plug-in for `call` with the session's slot and lifetime.
bool run_call(VarnelEntry entry, SecurityCall& call, const Options& options, float mode, const char* phase,
              std::string& error) {
  std::string fault;
  if (call.call(entry, static_cast<float>(options.slot), mode, static_cast<float>(options.lifetime), fault)) return true;
  error = "the plug-in " + fault + " (" + phase + ", security " + call.code() + ")";
  return false;
}

// Every security of `calls` once, in order.
bool run_phase(VarnelEntry entry, std::vector<SecurityCall>& calls, const Options& options, float mode,
               const char* phase, std::string& error) {
  for (SecurityCall& call : calls) {
    if (!run_call(entry, call, options, mode, phase, error)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parse_options(argc, argv, options, error)) {
    return fail(kBadOption, error + "\nTry 'varnel-sim --help'.");
  }
  if (options.help) {
    std::fputs(usage_text, stdout);
    return kDone;
  }

  const std::string folder = own_folder();

  // The lists first: a session that cannot run should not load the plug-in.
  std::vector<std::string> listed;
  std::string block_source;
  if (options.blocks_file.empty()) {
    block_source = folder + "\\data\\b$\\Block";
    if (!list_block_files(block_source, listed)) {
      return fail(kBadInput, "no block files (*.blk) in " + block_source + "; give a list with --blocks FILE");
    }
  } else {
    block_source = options.blocks_file;
    if (!read_code_list(block_source, listed)) return fail(kBadInput, "cannot read the block list " + block_source);
  }
  const std::vector<std::string> block_codes = distinct_block_codes(listed, block_source);
  if (block_codes.empty()) return fail(kBadInput, "no block codes in " + block_source);

  const std::string stocks_file = options.stocks_file.empty() ? folder + "\\stocks.txt" : options.stocks_file;
  std::vector<std::string> stock_codes;
  if (!read_code_list(stocks_file, stock_codes)) return fail(kBadInput, "cannot read the stock list " + stocks_file);

  // The plug-in, from the simulator's own folder only: the full path keeps the system's
  // search order from picking up another copy.
  const std::string dll_path = folder + "\\Varnel1.dll";
  if (GetFileAttributesA(dll_path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return fail(kNoPlugin, "Varnel1.dll not found: " + dll_path + " (it must lie beside varnel-sim.exe)");
  }
  const HMODULE plugin = LoadLibraryA(dll_path.c_str());
  if (plugin == nullptr) return fail(kNoPlugin, "cannot load " + dll_path + ": " + system_message(GetLastError()));
  const auto entry = reinterpret_cast<VarnelEntry>(reinterpret_cast<void*>(GetProcAddress(plugin, "_Varnel@4")));
  if (entry == nullptr) {
    FreeLibrary(plugin);
    return fail(kNoPlugin, dll_path + " has no export _Varnel@4");
  }

  std::vector<SecurityCall> blocks;
  for (const std::string& code : block_codes) blocks.emplace_back(code, options.bars);
  std::vector<SecurityCall> stocks;
  for (const std::string& code : stock_codes) stocks.emplace_back(code, options.bars);

  // Gathering: the host evaluates the block list and then starts it over; the first code of
  // the second round is one the plug-in has seen, and it completes the catalogue. The
  // formula of these rounds is the query formula, as when a user opens the block list.
  bool ok = run_phase(entry, blocks, options, 1.0f, "gathering", error) &&
            run_call(entry, blocks.front(), options, 1.0f, "gathering", error);
  for (int32_t pass = 0; ok && pass < options.passes; ++pass) {
    ok = run_phase(entry, stocks, options, 0.0f, "collecting", error);
  }
  if (ok && options.pause_ms > 0) Sleep(static_cast<DWORD>(options.pause_ms));
  ok = ok && run_phase(entry, blocks, options, 1.0f, "querying", error);
  FreeLibrary(plugin);
  if (!ok) return fail(kPluginFault, error);

  std::vector<Tally> tallies;
  for (const SecurityCall& block : blocks) tallies.push_back(Tally{block.code(), block.last_result()});
  rank_tallies(tallies);
  if (options.csv) {
    std::fputs(format_csv(tallies).c_str(), stdout);
  } else {
    std::printf("%lu block codes, %lu stock codes, slot %ld, %ld collect pass%s, %ld bar%s per call\n\n",
                static_cast<unsigned long>(blocks.size()), static_cast<unsigned long>(stocks.size()),
                static_cast<long>(options.slot), static_cast<long>(options.passes), options.passes == 1 ? "" : "es",
                static_cast<long>(options.bars), options.bars == 1 ? "" : "s");
    std::fputs(format_table(tallies).c_str(), stdout);
  }
  return kDone;
}
