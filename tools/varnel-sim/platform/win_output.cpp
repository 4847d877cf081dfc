#include "platform/win_output.h"

#include <algorithm>
#include <cstdio>

#include "common/file_names.h"
#include "common/names.h"
#include "platform/win_code_page.h"
#include "platform/win_error.h"

namespace varnel_sim {

namespace {

// A write that failed, as a person can act on it.
std::string write_failure(DWORD error, const std::string& path) {
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return "not enough space on the disk";
  return system_message(error, path);
}

const char* const kHeldOpen =
    "the file is open in another program that keeps it from being replaced (a spreadsheet that shows it?): close it "
    "there, or name another file";

// Opens `target` as replacing it will; the error, or 0.
DWORD replace_error(const std::wstring& target) {
  const HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(file);
  return 0;
}

// A target that could not be opened for replacing, or replaced. The system says only
// "access denied" when a program holds the file open: it is asked which it is.
std::string replace_failure(DWORD error, const std::wstring& target, const std::string& path) {
  const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                    (error == ERROR_ACCESS_DENIED && replace_error(target) == ERROR_SHARING_VIOLATION);
  return held ? kHeldOpen : write_failure(error, path);
}

// The name a report is written under before it is put in its place: beside it, and this
// run's own, so that two runs writing one report never meet in it.
std::string partial_name(const std::string& path) {
  return path + "." + std::to_string(GetCurrentProcessId()) + ".varnel-sim-partial";
}

// Writes all of `units` in chunks of at most `most` through write(data, n, written).
template <typename Unit, typename Write>
bool write_all_of(const std::basic_string<Unit>& units, size_t most, Write write, const std::string& path, std::string& reason) {
  for (size_t done = 0; done < units.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min(units.size() - done, most));
    DWORD written = 0;
    if (!write(units.data() + done, chunk, &written) || written == 0) {
      reason = write_failure(GetLastError(), path);
      return false;
    }
    done += written;
  }
  return true;
}

bool write_handle(HANDLE handle, const std::string& text, const std::string& path, std::string& reason) {
  const auto write = [&](const char* data, DWORD n, DWORD* written) { return WriteFile(handle, data, n, written, nullptr) != 0; };
  return write_all_of(text, 1u << 20, write, path, reason);
}

// The bytes of a report in a file or a pipe.
std::string bytes_of(const std::string& text, ReportText form, bool& lossy) {
  if (form == ReportText::kUtf8) return text;
  return WinCodePage().to_code_page(text, &lossy);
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
  const std::wstring target = paths.wide(path);
  if (read_only(target)) return kReadOnly;
  // A program that holds the file open without letting others write or delete it (a
  // spreadsheet showing it) keeps it from being replaced: asked as the replacing will.
  if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (const DWORD error = replace_error(target); error != 0) return replace_failure(error, target, path);
  }
  // Whether the folder takes the file the report is first written to, tried under that
  // very name: a folder's read-only attribute does not stop writing on Windows, the rights
  // that do are the system's to judge, and so is a name too long once the suffix is on.
  const std::string partial = partial_name(path);
  const HANDLE file = CreateFileW(paths.wide(partial).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_NAME || error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_BUFFER_OVERFLOW) {
      return "the report is first written beside it as " + file_name_of(partial) + ", and the system refuses that name (" +
             system_message(error, partial) + "); choose a shorter name";
    }
    return "no file can be made in " + folder + ": " + write_failure(error, folder);
  }
  CloseHandle(file);
  return "";
}

bool write_report_file(const WinPaths& paths, const std::string& path, const std::string& text, ReportText form,
                       bool& lossy, std::string& reason) {
  const std::wstring target = paths.wide(path), partial = paths.wide(partial_name(path));
  if (read_only(target)) {  // made read-only while the session ran
    reason = kReadOnly;
    return false;
  }
  const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = write_failure(GetLastError(), path);
    return false;
  }
  bool ok = write_handle(file, bytes_of(text, form, lossy), path, reason);
  if (ok && !FlushFileBuffers(file)) {
    reason = write_failure(GetLastError(), path);
    ok = false;
  }
  CloseHandle(file);
  // Another run putting its report in place, or a program glancing at the file, holds it
  // for a moment: the replacing is tried again for up to two seconds.
  for (int attempt = 1; ok && !MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
       ++attempt) {
    const DWORD error = GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
    if (!held || attempt == 40) {
      reason = replace_failure(error, target, path);
      ok = false;
    } else {
      Sleep(50);
    }
  }
  if (!ok) DeleteFileW(partial.c_str());
  return ok;
}

bool write_standard(DWORD which, const std::string& text, ReportText form, bool& lossy, std::string& reason) {
  const HANDLE handle = GetStdHandle(which);
  const char* const name = which == STD_OUTPUT_HANDLE ? "standard output" : "standard error";
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode)) return write_handle(handle, bytes_of(text, form, lossy), name, reason);
  std::u16string units;
  if (form == ReportText::kUtf8) {
    utf8_to_utf16(text, units);
  } else {
    units = WinCodePage().to_utf16(text);
  }
  const auto write = [&](const char16_t* data, DWORD n, DWORD* written) {
    return WriteConsoleW(handle, data, n, written, nullptr) != 0;
  };
  return write_all_of(units, 16384, write, name, reason);
}

}  // namespace varnel_sim
