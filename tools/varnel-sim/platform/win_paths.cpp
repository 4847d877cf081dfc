/*
 * Finds the program's folder, reads the command line as UTF-8, turns UTF-8 paths into what the
 * system's wide calls take, and tells when a path is out of reach of a program held to ANSI names.
 * own_folder passes the folder through to_ansi just for its lossy answer and stores the result,
 * which limit reads later. So own_folder must run first; until then limit judges the length alone.
 */
#include "platform/win_paths.h"

#include <shellapi.h>

#include <algorithm>

#include "common/names.h"
#include "platform/win_code_page.h"

namespace varnel_sim {

std::string WinPaths::own_folder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return ".";
    // A name that was cut makes the call return the buffer's whole size, so a smaller n means a
    // complete name.
    if (n < path.size()) {
      const std::wstring full(path.data(), n);
      const size_t slash = full.find_last_of(L"\\/");
      const std::wstring folder = slash == std::wstring::npos ? std::wstring(L".") : full.substr(0, slash);
      BOOL lossy = FALSE;
      to_ansi(folder, &lossy);
      folder_unspellable_ = lossy != FALSE;
      folder_ = WinCodePage::from_wide(folder);
      return folder_;
    }
    path.resize(path.size() * 2);  // truncated: try again with more room
  }
}

std::vector<std::string> WinPaths::arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  if (words == nullptr || count != argc) {
    for (int i = 0; i < argc; ++i) out.push_back(WinCodePage().ansi_to_utf8(argv[i]));
  } else {
    for (int i = 0; i < count; ++i) out.push_back(utf16_to_utf8(std::u16string(words[i], words[i] + wcslen(words[i]))));
  }
  if (words != nullptr) LocalFree(words);
  return out;
}

std::string WinPaths::limit(const std::string& path, const std::string& code_page_name) const {
  if (folder_unspellable_ && path.compare(0, folder_.size(), folder_) == 0) {
    return "the name of the folder " + folder_ + " holds characters that " + code_page_name +
           ", the system's ANSI code page, cannot spell, so its files cannot be opened by an ANSI name";
  }
  std::wstring full = full_path(wide(path));
  if (full.compare(0, 4, L"\\\\?\\") == 0) full.erase(0, 4);  // the long form's prefix is no part of the path
  const size_t length = full.size();
  // MAX_PATH, 260, counts the terminating null: 259 characters still fit, 260 do not.
  if (length >= MAX_PATH) {
    return "the path of a block file is " + std::to_string(length) + " characters long, past Windows' classic limit of " +
           std::to_string(MAX_PATH - 1) + " characters";
  }
  return "";
}

std::string WinPaths::to_ansi(const std::wstring& wide, BOOL* lossy) {
  if (wide.empty()) return "";
  const UINT cp = GetACP();
  // For UTF-8 the system call fails if given this flag or a place for the used-default answer, so
  // both are left out and `lossy` keeps the caller's value.
  const DWORD flags = cp == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL* lossy_ptr = cp == CP_UTF8 ? nullptr : lossy;
  const int n = WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, lossy_ptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, lossy_ptr);
  return out;
}

std::wstring WinPaths::full_path(const std::wstring& path) {
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring out(n, L'\0');
  // The first call counts the terminating null and this one does not, so success means m < n. Any
  // other m empties the result, and the path comes back as it was given.
  const DWORD m = GetFullPathNameW(path.c_str(), n, &out[0], nullptr);
  out.resize(m < n ? m : 0);
  return out.empty() ? path : out;
}

// Past the classic length limit, the "\\?\" form.
std::wstring WinPaths::wide(const std::string& path) const {
  const std::wstring wide = WinCodePage::wide(path);
  if (wide.size() < MAX_PATH - 12 || wide.compare(0, 4, L"\\\\?\\") == 0) return wide;
  std::wstring full = full_path(wide);
  // The system does not normalise a path in the long form, so it must be full and hold
  // backslashes. A network path gives up one of its two leading backslashes: \\server\share
  // becomes \\?\UNC\server\share.
  std::replace(full.begin(), full.end(), L'/', L'\\');
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC" + full.substr(1);
  return L"\\\\?\\" + full;
}

}  // namespace varnel_sim
