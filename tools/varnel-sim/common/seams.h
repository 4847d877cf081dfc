// seams.h — what the simulator needs from the platform, as two seams: the Plugin (one
// call of the plug-in's export, with its contract checked) and the Host (the files, the
// plug-in's loading, the threads, the clock and the streams), and the Progress that a
// watchdog and a progress line follow. platform/ gives the Windows forms of both; the
// tests give fakes, so the whole tool except loading and calling a DLL runs natively.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/code_page.h"
#include "common/files.h"

namespace varnel_sim {

class Plugin {
 public:
  virtual ~Plugin() = default;
  // Calls the plug-in once for `code` with parameters slot, mode and lifetime; `result`
  // is what it wrote at the last bar. False, with `fault` saying how ("returned 0,
  // expected 2 ..."), when it broke the call contract.
  virtual bool call(const std::string& code, int32_t slot, float mode, int32_t lifetime, float& result,
                    std::string& fault) = 0;
};

// Where the session is, for the progress line and for naming the call that crashed or
// hung. Written by the session's threads, read by a watchdog; the strings it points to live
// until the session ends.
struct Progress {
  static constexpr int kMaxThreads = 64;  // --threads at most

  std::atomic<const char*> phase{"starting"};
  std::atomic<const char*> security{""};  // of the call started last
  std::atomic<int32_t> pass{0};
  std::atomic<int32_t> passes{0};
  std::atomic<uint32_t> calls_done{0};
  std::atomic<uint32_t> calls_total{0};
  // The call under way on each session thread (thread 0 when there is one), so that one
  // that hangs is seen while the others' calls come and go.
  std::atomic<const char*> thread_security[kMaxThreads] = {};
  std::atomic<uint32_t> call_started_ms[kMaxThreads] = {};
  std::atomic<bool> in_call[kMaxThreads] = {};
  std::atomic<const char*> unit{"calls"};  // what calls_done counts: "calls", "files"
};

// "collecting: pass 3 of 10, 41250 of 55000 calls", "reading block files: 1200 of 3000 files"
std::string format_progress(const Progress& progress);

// The security of a call that has run longer than `timeout_ms` at tick `now`, or null: what
// a watchdog reads of `progress` while the session's threads write it.
const char* overdue_call(const Progress& progress, uint32_t now, uint32_t timeout_ms);

// How a report's text is spelled: the simulator's text, codes and names (common/names.h),
// written in the code page (text, CSV); or UTF-8 already (JSON, HTML), written as it is.
enum class ReportText { kCodePage, kUtf8 };

struct FolderEntry {
  std::string name;
  bool folder = false;
};

class Host {
 public:
  virtual ~Host() = default;
  virtual std::string own_folder() = 0;
  // Every entry of `folder` whose name ends in ".blk" in any letter case, spelled as it is
  // ("993001.BLK"), files and folders alike; false with `reason`.
  virtual bool list_block_folder(const std::string& folder, std::vector<FolderEntry>& entries, std::string& reason) = 0;
  virtual FileState read(const std::string& path, std::string& bytes, std::string& reason) = 0;
  virtual bool read_stdin(std::string& bytes, std::string& reason) = 0;
  // Loads the plug-in; null with the exit code and message when it cannot be used.
  virtual std::unique_ptr<Plugin> load_plugin(const std::string& path, int& exit_code, std::string& error) = 0;
  virtual const CodePage& code_page() = 0;
  virtual void sleep_ms(int32_t ms) = 0;
  // Runs body(0) ... body(n - 1) on n threads at once and returns when all have; the
  // default runs them one after another on this thread.
  virtual void run_threads(int32_t n, const std::function<void(int32_t)>& body) {
    for (int32_t t = 0; t < n; ++t) body(t);
  }
  virtual uint32_t tick_ms() = 0;
  // Writes the report to `path`, or to standard output when it is empty. A file is written
  // whole beside its place first and then put there, so a failed run leaves an older one.
  virtual bool write_report(const std::string& path, const std::string& text, ReportText form, std::string& reason) = 0;
  // What tells files apart: the same for two names of one file (letter case, ".", "..",
  // a short name), and for a file not there yet the same for two names it would have;
  // "" when not even its folder is there.
  virtual std::string file_identity(const std::string& path) { return path; }
  virtual bool is_folder(const std::string& path) { return false; }
  // Why `path` cannot take a report, or "" when it can: its folder is missing or takes no
  // file, the file there is read-only or open in another program that keeps it from being
  // replaced, or the name the report is first written under is refused. Asked before the
  // session starts.
  virtual std::string target_problem(const std::string& path) { return ""; }
  // Why a program that opens files by ANSI names, within Windows' classic path length,
  // could not open `path` ("" when nothing about the path stands in its way): the plug-in
  // may be such a program, and a block file it cannot open tallies 0.
  virtual std::string path_limit(const std::string& path) { return ""; }
  virtual void error_line(const std::string& line) = 0;  // one line on stderr
  // Seconds since 1970 for the date of the HTML report: SOURCE_DATE_EPOCH when it is set
  // (a page made twice from the same market is then the same), else the system clock.
  virtual int64_t unix_time();
  // Around the whole run, from reading the block files to the report: a watchdog and a
  // progress display may follow `progress`.
  virtual void session_started(Progress& progress) {}
  virtual void session_ended() {}
};

}  // namespace varnel_sim
