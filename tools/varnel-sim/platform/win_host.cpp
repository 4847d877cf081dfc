/*
 * Carries out the simulator's requests to the system: files, the plug-in, threads, the clock and
 * output. Paths are turned into wide ones by the WinPaths it was given, and failures come back as
 * a text or a state for the caller to show. Loading the plug-in first reads and checks the file,
 * then sets the watchdog's time limit, and only then loads the module. Messages and the session's
 * start and end are passed on to the watchdog's functions, which share stderr with the progress
 * line.
 */
#include "platform/win_host.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/file_names.h"
#include "common/files.h"
#include "common/names.h"
#include "input/pe_image.h"
#include "platform/watchdog.h"
#include "platform/win_code_page.h"
#include "platform/win_error.h"
#include "platform/win_output.h"
#include "platform/win_paths.h"
#include "platform/win_plugin.h"

namespace varnel_sim {

namespace {

class WinHost : public Host {
 public:
  WinHost(const Options& options, WinPaths paths) : options_(options), paths_(std::move(paths)) {}

  std::string own_folder() override { return paths_.own_folder(); }

  bool list_block_folder(const std::string& folder, std::vector<FolderEntry>& entries, std::string& reason) override {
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
      // A folder without a matching file is a success with no entries.
      if (error == ERROR_FILE_NOT_FOUND) return true;
      reason = system_message(error, folder);
      return false;
    }
    // Folders that match are listed too, marked as such, so the caller can tell them from files. A
    // bare ".blk" is passed over.
    do {
      const std::wstring name = found.cFileName;
      BOOL lossy = FALSE;
      // The pattern also matches longer extensions through their short names: keep ".blk"
      // only. A name the code page cannot spell is no code the host could ask for.
      if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".blk") == 0) {
        const std::string ansi = to_ansi(name, &lossy);
        if (!lossy) entries.push_back({ansi, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
  }

  // Go by the state, not by `bytes`: a read that breaks off midway leaves what came before it
  // there. `reason` is filled for kUnreadable only.
  FileState read(const std::string& path, std::string& bytes, std::string& reason) override {
    bytes.clear();
    const std::wstring wide = wide_path(path);
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      // Only a failed open asks what is there: thousands of block files are read per run.
      const DWORD error = GetLastError();
      // Asked after the open's error has been saved, since this call can overwrite it. A folder
      // fails to open here with an error that does not say it is one.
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
    // A read that succeeds with no bytes is the end of the file: 100,000 bytes come as 65,536,
    // then 34,464, then 0.
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &n, nullptr) != 0) && n > 0) bytes.append(buffer, n);
    if (!ok) reason = system_message(GetLastError(), path);
    CloseHandle(file);
    return ok ? FileState::kRead : FileState::kUnreadable;
  }

  std::string path_limit(const std::string& path) override { return paths_.limit(path, code_page_.name()); }

  bool read_stdin(std::string& bytes, std::string& reason) override {
    // In text mode the C run-time would turn CR LF into LF and take a Ctrl-Z for the end of the
    // input.
    _setmode(_fileno(stdin), _O_BINARY);
    return read_stream(stdin, bytes, reason);
  }

  std::unique_ptr<Plugin> load_plugin(const std::string& path, int& exit_code, std::string& error) override {
    // Set before anything can fail, and left so on success: it has a meaning only when null is
    // returned.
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
    // An empty answer means that nothing speaks against loading. A file shorter than 4096 bytes is
    // passed whole.
    const std::string kind = describe_module_file(head.substr(0, 4096));
    if (!kind.empty()) {
      error = "cannot load " + path + ": " + kind + "; the host loads only a 32-bit (PE32, x86) DLL";
      return nullptr;
    }
    // The limit must be in place before load_plugin_module starts; 60 s becomes 60000 ms.
    g_watch.timeout_ms = static_cast<uint32_t>(options_.timeout_s) * 1000u;
    return load_plugin_module(wide_path(path), path, options_.bars, error);
  }

  const CodePage& code_page() override { return code_page_; }
  // `ms` must not be negative: -1 would become INFINITE.
  void sleep_ms(int32_t ms) override { Sleep(static_cast<DWORD>(ms)); }
  // Wraps to 0 after about 49.7 days, so times are to be compared by their unsigned difference.
  uint32_t tick_ms() override { return GetTickCount(); }

  // Calls `body` once for each index from 0 to n - 1, at the same time on several threads, and
  // returns when all calls are done. That wait is what lets the jobs point to `body` and to this
  // function's own vector.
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
    // Filled completely before the first thread starts: a later push_back could move the jobs
    // while threads hold pointers to them.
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

  bool write_report(const std::string& path, const std::string& text, ReportText form, std::string& reason) override {
    bool lossy = false;
    std::fflush(stdout);  // anything the C run-time holds goes first
    // An empty path means standard output.
    const bool ok = path.empty() ? write_standard(STD_OUTPUT_HANDLE, text, form, lossy, reason)
                                 : write_report_file(paths_, path, text, form, lossy, reason);
    if (ok && lossy) {
      console_line("varnel-sim: note: each \"?\" in a name in " + (path.empty() ? std::string("the report") : path) +
                   " is a character that " + code_page_.name() +
                   " (Windows' language setting for programs) cannot spell; the JSON and HTML reports show every name as it is");
    }
    return ok;
  }

  std::string target_problem(const std::string& path) override { return varnel_sim::target_problem(paths_, path); }

  // Gives the same text for two spellings of one file. A file that exists gives volume and index,
  // such as "7:0:42"; a missing "out.csv" in a folder with that identity gives "7:0:42\OUT.CSV".
  std::string file_identity(const std::string& path) override {
    if (std::string id = identity_of(wide_path(path)); !id.empty()) return id;
    // Not there yet: the folder it would be made in, and its name as Windows compares names.
    const std::string folder = identity_of(wide_path(folder_of(path)));
    // Without the folder there is nothing to compare by, so "" means unknown and is no match for
    // another "".
    if (folder.empty()) return "";
    std::wstring name = WinCodePage::wide(file_name_of(path));
    if (!name.empty()) CharUpperBuffW(&name[0], static_cast<DWORD>(name.size()));
    return folder + "\\" + utf16_to_utf8(std::u16string(name.begin(), name.end()));
  }

  bool is_folder(const std::string& path) override {
    const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  void error_line(const std::string& line) override { console_line(line); }
  // Quiet only hides the line; the session is still followed, so the time limit holds.
  void session_started(Progress& progress) override { follow_progress(progress, !options_.quiet); }
  void session_ended() override { stop_following_progress(); }

 private:
  std::wstring wide_path(const std::string& path) const { return paths_.wide(path); }

  // The volume and file index of what `path` names (file or folder), "" when nothing is there.
  static std::string identity_of(const std::wstring& path) {
    // No access rights are asked for, only the file's data about itself, so a program holding the
    // file open does not get in the way. FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be
    // opened.
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) return "";
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
           std::to_string(info.nFileIndexLow);
  }
  static std::string to_ansi(const std::wstring& wide, BOOL* lossy) { return WinPaths::to_ansi(wide, lossy); }

  // Held by reference: the options must outlive the host.
  const Options& options_;
  WinCodePage code_page_;
  WinPaths paths_;
};

}  // namespace

std::unique_ptr<Host> make_win_host(const Options& options, WinPaths paths) {
  return std::make_unique<WinHost>(options, std::move(paths));
}

}  // namespace varnel_sim
