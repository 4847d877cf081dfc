/*
 * Tests beforehand whether a report's folder will take a file, and later writes the finished text
 * to a file or to standard output. Both writers send their bytes through one WriteFile loop, and a
 * failure comes back as a sentence in `reason`. A file is first built under a sibling name and
 * renamed over the target only once it is written, flushed and closed.
 */
#include "platform/win_output.h"

#include <algorithm>
#include <cstdio>

#include "platform/win_error.h"

namespace varnel_sim {

namespace {

// A write that failed, as a person can act on it.
std::string write_failure(DWORD error, const std::string& path) {
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return "not enough space on the disk";
  return system_message(error, path);
}

// "C:\reports" of "C:\reports\tallies.csv"; "." of "tallies.csv".
std::string folder_of(const std::string& path) {
  // A root keeps its separator: "C:\a.csv" has its last slash at index 2 and gives "C:\", because
  // "C:" alone would mean the current folder of that drive.
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  return slash == 0 || (slash == 2 && path[1] == ':') ? path.substr(0, slash + 1) : path.substr(0, slash);
}

bool write_handle(HANDLE handle, const std::string& text, const std::string& path, std::string& reason) {
  for (size_t done = 0; done < text.size();) {
    // WriteFile takes a 32-bit count and may write less than it was asked to, so the text goes out
    // in pieces of at most 1 MiB and `done` advances by what was really written. An empty text
    // writes nothing and succeeds.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(handle, text.data() + done, chunk, &written, nullptr) || written == 0) {
      reason = write_failure(GetLastError(), path);
      return false;
    }
    done += written;
  }
  return true;
}

bool read_only(const std::wstring& path) {
  // A path that does not exist yet counts as not read-only, since a new report is a normal target.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

const char* const kReadOnly = "the file is read-only; clear its read-only attribute or name another file";

}  // namespace

std::string target_problem(const WinPaths& paths, const std::string& path) {
  const std::string folder = folder_of(path);
  const DWORD attributes = GetFileAttributesW(paths.wide(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "the folder " + folder + " does not exist";
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return folder + " is a file, not a folder";
  if (read_only(paths.wide(path))) return kReadOnly;
  // Whether the folder takes a file, tried with one: a folder's read-only attribute does
  // not stop writing on Windows, and the rights that do are the system's to judge.
  const std::string probe = (folder.back() == '\\' || folder.back() == '/' ? folder : folder + "\\") +
                            "varnel-sim-probe-" + std::to_string(GetCurrentProcessId()) + ".tmp";
  // CREATE_NEW refuses to open a file that is already there, and delete-on-close makes the system
  // remove the probe when its handle closes.
  const HANDLE file = CreateFileW(paths.wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "no file can be made in " + folder + ": " + write_failure(GetLastError(), folder);
  CloseHandle(file);
  return "";
}

bool write_report_file(const WinPaths& paths, const std::string& path, const std::string& text, std::string& reason) {
  // The partial file shares the target's folder, so the move at the end is a rename and not a
  // copy, which the move flags do not permit.
  const std::wstring target = paths.wide(path), partial = paths.wide(path + ".varnel-sim-partial");
  if (read_only(target)) {  // made read-only while the session ran
    reason = kReadOnly;
    return false;
  }
  const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = write_failure(GetLastError(), path);
    return false;
  }
  bool ok = write_handle(file, text, path, reason);
  // An error that shows up only when the data reaches the disk is caught here, while the older
  // report is still in place.
  if (ok && !FlushFileBuffers(file)) {
    reason = write_failure(GetLastError(), path);
    ok = false;
  }
  // The handle was opened without sharing, so it must be closed before the file can be renamed or
  // deleted.
  CloseHandle(file);
  if (ok && !MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    reason = write_failure(GetLastError(), path);
    ok = false;
  }
  if (!ok) DeleteFileW(partial.c_str());
  return ok;
}

bool write_standard_output(const std::string& text, std::string& reason) {
  std::fflush(stdout);  // anything the C run-time holds goes first
  return write_handle(GetStdHandle(STD_OUTPUT_HANDLE), text, "standard output", reason);
}

}  // namespace varnel_sim
