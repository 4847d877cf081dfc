// varnel-sim.exe — a console host for Varnel1.dll. This file is the Windows part only: it
// loads the plug-in from the simulator's own folder the way the host application does
// (LoadLibrary with the full path, GetProcAddress of "_Varnel@4", a 104-byte call record,
// stdcall), checks the call contract after every call, and keeps a watchdog thread that
// names a call which crashes or never returns. Everything else is in app.cpp.
//
// It talks to the plug-in only through the DLL: nothing of the plug-in's own code is linked
// in, so what it shows is what the shipped module answers.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app.h"
#include "files.h"
#include "options.h"
#include "pe_image.h"
#include "plugin_version.h"

using namespace varnel_sim;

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

std::string system_message(DWORD code, const std::string& insert) {
  char* text = nullptr;
  // The message may hold "%1" for the file: fill it in rather than print it literally.
  const char* args[] = {insert.c_str(), insert.c_str(), insert.c_str()};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                           nullptr, code, 0, reinterpret_cast<char*>(&text), 0,
                           reinterpret_cast<va_list*>(const_cast<char**>(args)));
  std::string message = n != 0 && text != nullptr ? std::string(text, n) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && std::strchr("\r\n .", message.back()) != nullptr) message.pop_back();
  const std::string number = "error " + std::to_string(code);
  return message.empty() ? number : message + " (" + number + ")";
}

// What the watchdog and the crash handler read: the session's progress, or the stage
// (loading, unloading) outside it.
struct Watch {
  std::atomic<Progress*> progress{nullptr};
  std::atomic<const char*> stage{nullptr};
  std::atomic<uint32_t> stage_started{0};
  uint32_t timeout_ms = 60000;
  bool show_progress = false;
  uint32_t progress_from = 0;  // tick from which the line is drawn: a run's first second has none
  HANDLE stop = nullptr;
  HANDLE thread = nullptr;
  bool progress_shown = false;
  size_t progress_width = 0;
  CRITICAL_SECTION drawing;    // one progress line at a time, ended before other output
};
Watch g_watch;

// Writes to stderr without the C runtime, which may be in any state when a handler runs.
void raw_error(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

// "(querying, security "993001")" or "(loading)"; `security` null: the call started last.
void describe_where(char* out, size_t size, const char* security = nullptr) {
  const Progress* p = g_watch.progress.load();
  const char* stage = g_watch.stage.load();
  if (stage != nullptr || p == nullptr) {
    std::snprintf(out, size, "(%s)", stage != nullptr ? stage : "starting");
  } else {
    std::snprintf(out, size, "(%s, security \"%s\")", p->phase.load(),
                  security != nullptr ? security : p->security.load());
  }
}

// The security of a call that has run longer than --timeout at `now`, or null.
const char* overdue_call(const Progress& p, uint32_t now) {
  for (int t = 0; t < Progress::kMaxThreads; ++t) {
    if (p.in_call[t].load() && now - p.call_started_ms[t].load() > g_watch.timeout_ms) return p.thread_security[t].load();
  }
  return nullptr;
}

LONG WINAPI on_crash(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* e = info->ExceptionRecord;
  char module_name[MAX_PATH] = "an unknown module";
  HMODULE module = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<const char*>(e->ExceptionAddress), &module)) {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(module, path, sizeof path);
    const char* base = n > 0 ? std::max(std::strrchr(path, '\\'), std::strrchr(path, '/')) : nullptr;
    if (n > 0) std::snprintf(module_name, sizeof module_name, "%s", base != nullptr ? base + 1 : path);
  }
  const DWORD code = e->ExceptionCode;
  const char* what = code == EXCEPTION_ACCESS_VIOLATION    ? " (access violation)"
                     : code == EXCEPTION_STACK_OVERFLOW    ? " (stack overflow)"
                     : code == EXCEPTION_INT_DIVIDE_BY_ZERO ? " (division by zero)"
                     : code == EXCEPTION_ILLEGAL_INSTRUCTION ? " (illegal instruction)"
                                                            : "";
  char where[512], text[1024];
  describe_where(where, sizeof where);
  if (g_watch.progress_shown) raw_error("\r\n");
  std::snprintf(text, sizeof text, "varnel-sim: the plug-in crashed: exception 0x%08lX%s at 0x%08lX in %s %s\r\n",
                static_cast<unsigned long>(code), what, static_cast<unsigned long>(address_of(e->ExceptionAddress)),
                module_name, where);
  raw_error(text);
  TerminateProcess(GetCurrentProcess(), kExitCrashed);
  return EXCEPTION_EXECUTE_HANDLER;
}

// The watchdog: every 100 ms it checks that no call has run longer than --timeout, and
// when stderr is a terminal it redraws the progress line about four times a second.
DWORD WINAPI watchdog(void*) {
  std::string last;
  for (int round = 0; WaitForSingleObject(g_watch.stop, 100) == WAIT_TIMEOUT; ++round) {
    const uint32_t now = GetTickCount();
    Progress* p = g_watch.progress.load();
    const char* stage = g_watch.stage.load();
    const char* overdue = stage == nullptr && p != nullptr ? overdue_call(*p, now) : nullptr;
    const bool late = stage != nullptr ? now - g_watch.stage_started.load() > g_watch.timeout_ms : overdue != nullptr;
    if (late) {
      char where[512], text[1024];
      describe_where(where, sizeof where, overdue);
      if (g_watch.progress_shown) raw_error("\r\n");
      std::snprintf(text, sizeof text, "varnel-sim: the plug-in did not return within %lu s %s\r\n",
                    static_cast<unsigned long>(g_watch.timeout_ms / 1000), where);
      raw_error(text);
      TerminateProcess(GetCurrentProcess(), kExitCrashed);
    }
    if (g_watch.show_progress && round % 2 == 1 && static_cast<int32_t>(now - g_watch.progress_from) >= 0) {
      EnterCriticalSection(&g_watch.drawing);
      if ((p = g_watch.progress.load()) != nullptr) {
        std::string line = format_progress(*p);
        const size_t width = std::max(line.size(), last.size());
        last = line;
        line.resize(width, ' ');
        raw_error(("\r" + line).c_str());
        g_watch.progress_shown = true;
        g_watch.progress_width = width;
      }
      LeaveCriticalSection(&g_watch.drawing);
    }
  }
  return 0;
}

void start_watchdog() {
  if (g_watch.thread != nullptr) return;
  g_watch.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_watch.thread = CreateThread(nullptr, 0, watchdog, nullptr, 0, nullptr);
}

void stop_watchdog() {
  if (g_watch.thread == nullptr) return;
  SetEvent(g_watch.stop);
  WaitForSingleObject(g_watch.thread, INFINITE);
  CloseHandle(g_watch.thread);
  CloseHandle(g_watch.stop);
  g_watch.thread = nullptr;
  if (g_watch.progress_shown) raw_error("\r\n");
  g_watch.progress_shown = false;
}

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

// The ANSI code page the host's codes are spelled in.
class WinCodePage : public CodePage {
 public:
  bool from_utf16(const std::u16string& text, std::string& ansi) const override {
    ansi.clear();
    if (text.empty()) return true;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    const UINT cp = GetACP();
    BOOL lossy = FALSE;
    // UTF-8 as the ANSI code page holds every character; the flags are refused for it.
    const DWORD flags = cp == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL* lossy_ptr = cp == CP_UTF8 ? nullptr : &lossy;
    const int n = WideCharToMultiByte(cp, flags, wide, length, nullptr, 0, nullptr, lossy_ptr);
    if (n <= 0 || lossy) return false;
    ansi.resize(n);
    WideCharToMultiByte(cp, flags, wide, length, &ansi[0], n, nullptr, lossy_ptr);
    return !lossy;
  }
  std::string to_utf8(std::string_view ansi) const override {
    if (ansi.empty()) return "";
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &wide[0], n);
    const int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    std::string out(m, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, &out[0], m, nullptr, nullptr);
    return out;
  }
  std::string name() const override { return "code page " + std::to_string(GetACP()); }
};

class WinHost : public Host {
 public:
  explicit WinHost(const Options& options) : options_(options) {}

  // The folder comes from the system in UTF-16; the rest of the simulator speaks ANSI. When
  // the ANSI code page cannot spell the folder, the ANSI form holds "?" (which no file name
  // has) and every path that begins with it is opened through the UTF-16 form.
  std::string own_folder() override {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
      const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (n == 0) return ".";
      if (n < path.size()) {
        const std::wstring full(path.data(), n);
        const size_t slash = full.find_last_of(L"\\/");
        wide_folder_ = slash == std::wstring::npos ? std::wstring(L".") : full.substr(0, slash);
        BOOL lossy = FALSE;
        ansi_folder_ = to_ansi(wide_folder_, &lossy);
        folder_unspellable_ = lossy != FALSE;
        return ansi_folder_;
      }
      path.resize(path.size() * 2);  // truncated: try again with more room
    }
  }

  bool list_block_folder(const std::string& folder, std::vector<std::string>& codes, std::string& reason) override {
    const std::wstring wide = wide_path(folder);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      reason = attributes == INVALID_FILE_ATTRIBUTES ? "no such folder" : "it is a file, not a folder";
      return false;
    }
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((wide + L"\\*.blk").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) return true;
      reason = system_message(error, folder);
      return false;
    }
    do {
      const std::wstring name = found.cFileName;
      BOOL lossy = FALSE;
      // The pattern also matches longer extensions through their short names: keep ".blk"
      // only. A name the code page cannot spell is no code the host could ask for.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && name.size() > 4 &&
          _wcsicmp(name.c_str() + name.size() - 4, L".blk") == 0) {
        const std::string code = to_ansi(name.substr(0, name.size() - 4), &lossy);
        if (!lossy) codes.push_back(code);
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
  }

  FileState read(const std::string& path, std::string& bytes, std::string& reason) override {
    bytes.clear();
    const std::wstring wide = wide_path(path);
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      // Only a failed open asks what is there: thousands of block files are read per run.
      const DWORD error = GetLastError();
      const DWORD attributes = GetFileAttributesW(wide.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = "it is a folder";
      } else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        return FileState::kMissing;
      } else {
        reason = system_message(error, path);
      }
      return FileState::kUnreadable;
    }
    char buffer[65536];
    DWORD n = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &n, nullptr) != 0) && n > 0) bytes.append(buffer, n);
    if (!ok) reason = system_message(GetLastError(), path);
    CloseHandle(file);
    return ok ? FileState::kRead : FileState::kUnreadable;
  }

  // Why a program that opens files by ANSI name within the classic limit could not reach
  // `path`, or "" when nothing about the path stands in its way.
  std::string path_limit(const std::string& path) override {
    if (folder_unspellable_ && path.compare(0, ansi_folder_.size(), ansi_folder_) == 0) {
      return "the name of the folder " + ansi_folder_ + " holds characters (shown as \"?\") that " + code_page_.name() +
             ", the system's ANSI code page, cannot spell, so its files cannot be opened by an ANSI name";
    }
    std::wstring full = full_path(wide_path(path));
    if (full.compare(0, 4, L"\\\\?\\") == 0) full.erase(0, 4);  // the long form's prefix is no part of the path
    const size_t length = full.size();
    if (length >= MAX_PATH) {
      return "the path of a block file is " + std::to_string(length) + " characters long, past Windows' classic limit of " +
             std::to_string(MAX_PATH - 1) + " characters";
    }
    return "";
  }

  bool read_stdin(std::string& bytes, std::string& reason) override {
    _setmode(_fileno(stdin), _O_BINARY);
    return read_stream(stdin, bytes, reason);
  }

  std::unique_ptr<Plugin> load_plugin(const std::string& path, int& exit_code, std::string& error) override {
    exit_code = kExitNoPlugin;
    std::string head, reason;
    const FileState state = read(path, head, reason);
    if (state == FileState::kMissing) {
      error = "Varnel1.dll not found: " + path + " (it must lie beside varnel-sim.exe)";
      return nullptr;
    }
    if (state == FileState::kUnreadable) {
      error = "cannot read " + path + ": " + reason;
      return nullptr;
    }
    const std::string kind = describe_module_file(head.substr(0, 4096));
    if (!kind.empty()) {
      error = "cannot load " + path + ": " + kind + "; the host loads only a 32-bit (PE32, x86) DLL";
      return nullptr;
    }
    g_watch.timeout_ms = static_cast<uint32_t>(options_.timeout_s) * 1000u;
    g_watch.stage_started = GetTickCount();
    g_watch.stage = "loading";
    start_watchdog();
    // The full path keeps the system's search order from picking up another copy.
    const HMODULE module = LoadLibraryW(wide_path(path).c_str());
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
    return std::make_unique<WinPlugin>(module, entry, options_.bars);
  }

  const CodePage& code_page() override { return code_page_; }
  void sleep_ms(int32_t ms) override { Sleep(static_cast<DWORD>(ms)); }
  uint32_t tick_ms() override { return GetTickCount(); }

  void run_threads(int32_t n, const std::function<void(int32_t)>& body) override {
    struct Job {
      const std::function<void(int32_t)>* body;
      int32_t index;
      static DWORD WINAPI run(void* job) {
        const Job* j = static_cast<const Job*>(job);
        (*j->body)(j->index);
        return 0;
      }
    };
    std::vector<Job> jobs;
    for (int32_t t = 0; t < n; ++t) jobs.push_back({&body, t});
    std::vector<HANDLE> threads;
    for (Job& job : jobs) {
      HANDLE h = CreateThread(nullptr, 0, Job::run, &job, 0, nullptr);
      if (h != nullptr) {
        threads.push_back(h);
      } else {
        body(job.index);  // no thread to be had: this one calls in its place
      }
    }
    // --threads is at most 64, MAXIMUM_WAIT_OBJECTS.
    if (!threads.empty()) WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
    for (HANDLE h : threads) CloseHandle(h);
  }

  bool write_report(const std::string& path, const std::string& text, std::string& reason) override {
    if (!path.empty()) {
      // Whole beside it first, then in its place: an interrupted run leaves the old file.
      const std::string partial = path + ".varnel-sim-partial";
      if (!write_file(partial, text, reason)) {
        DeleteFileA(partial.c_str());
        return false;
      }
      if (!MoveFileExA(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        reason = system_message(GetLastError(), path);
        DeleteFileA(partial.c_str());
        return false;
      }
      return true;
    }
    _setmode(_fileno(stdout), _O_BINARY);  // CSV's CRLF record ends as they are
    return write_all(stdout, text, reason);
  }

  std::string file_identity(const std::string& path) override {
    const HANDLE file = CreateFileW(wide_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) return path;
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
           std::to_string(info.nFileIndexLow);
  }

  bool is_folder(const std::string& path) override {
    const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  // A message goes above the progress line: the line is wiped and drawn again below it.
  void error_line(const std::string& line) override {
    EnterCriticalSection(&g_watch.drawing);
    if (g_watch.progress_shown) raw_error(("\r" + std::string(g_watch.progress_width, ' ') + "\r").c_str());
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
    LeaveCriticalSection(&g_watch.drawing);
  }

  // The watchdog also draws the progress line, on a terminal only, from the run's first
  // second on: so a run that is done at once shows none.
  void session_started(Progress& progress) override {
    g_watch.show_progress = !options_.quiet && _isatty(_fileno(stderr));
    g_watch.progress_from = GetTickCount() + 1000;
    g_watch.progress = &progress;
    start_watchdog();
  }
  void session_ended() override {
    EnterCriticalSection(&g_watch.drawing);
    g_watch.progress = nullptr;
    if (g_watch.progress_shown) raw_error("\r\n");
    g_watch.progress_shown = false;
    LeaveCriticalSection(&g_watch.drawing);
  }

 private:
  static std::string to_ansi(const std::wstring& wide, BOOL* lossy) {
    if (wide.empty()) return "";
    const UINT cp = GetACP();
    const DWORD flags = cp == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL* lossy_ptr = cp == CP_UTF8 ? nullptr : lossy;
    const int n = WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, lossy_ptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0) WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, lossy_ptr);
    return out;
  }

  static std::wstring full_path(const std::wstring& path) {
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring out(n, L'\0');
    const DWORD m = GetFullPathNameW(path.c_str(), n, &out[0], nullptr);
    out.resize(m < n ? m : 0);
    return out.empty() ? path : out;
  }

  // `path` for the UTF-16 calls: the simulator's own folder in its true spelling, and past
  // the classic length limit the "\\?\" form, which the system takes at any length.
  std::wstring wide_path(const std::string& path) const {
    std::wstring wide;
    std::string rest = path;
    if (folder_unspellable_ && path.compare(0, ansi_folder_.size(), ansi_folder_) == 0) {
      wide = wide_folder_;
      rest = path.substr(ansi_folder_.size());
    }
    const int n = MultiByteToWideChar(CP_ACP, 0, rest.data(), static_cast<int>(rest.size()), nullptr, 0);
    std::wstring tail(n > 0 ? n : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, rest.data(), static_cast<int>(rest.size()), &tail[0], n);
    wide += tail;
    if (wide.size() < MAX_PATH - 12 || wide.compare(0, 4, L"\\\\?\\") == 0) return wide;
    std::wstring full = full_path(wide);
    std::replace(full.begin(), full.end(), L'/', L'\\');
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC" + full.substr(1);
    return L"\\\\?\\" + full;
  }

  const Options& options_;
  WinCodePage code_page_;
  std::wstring wide_folder_;
  std::string ansi_folder_;
  bool folder_unspellable_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  SetUnhandledExceptionFilter(on_crash);
  InitializeCriticalSection(&g_watch.drawing);
  Options options;
  ParseOutcome outcome = parse_options(argc, argv, options);
  WinHost host(options);
  if (outcome.version) outcome.out += plugin_version_text(host.own_folder() + "\\Varnel1.dll");
  if (outcome.exit_code >= 0) {
    std::string reason;
    if (!write_all(stdout, outcome.out, reason)) return kExitInput;
    std::fputs(outcome.err.c_str(), stderr);
    return outcome.exit_code;
  }
  return run_tool(options, host);
}
