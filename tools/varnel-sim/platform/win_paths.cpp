/*
 * Translates between the ANSI paths the simulator passes around and the UTF-16 paths Windows
 * opens. own_folder() and arguments() record the true spelling of whatever the code page cannot
 * hold, and wide() and limit() consult those records, so both must run before the paths they cover
 * are looked up. A path with no record is simply converted from the ANSI code page.
 */
#include "platform/win_paths.h"

#include <shellapi.h>

#include <algorithm>

namespace varnel_sim {

std::string WinPaths::own_folder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return ".";
    // A return equal to the buffer size means the name was cut, so only a smaller n is a whole
    // path: the first buffer of 260 holds at most 259 characters.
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

std::vector<std::string> WinPaths::arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  if (words == nullptr || count != argc) {
    out.assign(argv, argv + argc);
  } else {
    for (int i = 0; i < count; ++i) {
      BOOL lossy = FALSE;
      out.push_back(to_ansi(words[i], &lossy));
      // The key is the ANSI form of the whole word, so wide() finds the true name only if the
      // caller passes the word on unchanged.
      if (lossy) unspellable_words_[out.back()] = words[i];
    }
  }
  // The pointer array and its strings are one block, freed once; `out` holds its own copies by
  // now.
  if (words != nullptr) LocalFree(words);
  return out;
}

std::string WinPaths::limit(const std::string& path, const std::string& code_page_name) const {
  if (folder_unspellable_ && path.compare(0, ansi_folder_.size(), ansi_folder_) == 0) {
    return "the name of the folder " + ansi_folder_ + " holds characters (shown as \"?\") that " + code_page_name +
           ", the system's ANSI code page, cannot spell, so its files cannot be opened by an ANSI name";
  }
  std::wstring full = full_path(wide(path));
  if (full.compare(0, 4, L"\\\\?\\") == 0) full.erase(0, 4);  // the long form's prefix is no part of the path
  const size_t length = full.size();
  // MAX_PATH, 260, counts the terminating zero: 259 characters still fit, 260 do not.
  if (length >= MAX_PATH) {
    return "the path of a block file is " + std::to_string(length) + " characters long, past Windows' classic limit of " +
           std::to_string(MAX_PATH - 1) + " characters";
  }
  return "";
}

std::string WinPaths::to_ansi(const std::wstring& wide, BOOL* lossy) {
  if (wide.empty()) return "";
  const UINT cp = GetACP();
  // For UTF-8 the system rejects both this flag and the lossy pointer, so `lossy` is left as the
  // caller set it. Elsewhere the flag stops the system from putting a lookalike character in
  // silently, which would name a different file.
  const DWORD flags = cp == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL* lossy_ptr = cp == CP_UTF8 ? nullptr : lossy;
  const int n = WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, lossy_ptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, lossy_ptr);
  return out;
}

std::wstring WinPaths::full_path(const std::wstring& path) {
  // Asked with no buffer, the call returns the size including the terminating zero; the second
  // call returns the length without it, so success means m < n.
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring out(n, L'\0');
  const DWORD m = GetFullPathNameW(path.c_str(), n, &out[0], nullptr);
  out.resize(m < n ? m : 0);
  return out.empty() ? path : out;
}

// A command-line word and the simulator's own folder in their true spelling, and past the classic length limit the
// "\\?\" form.
std::wstring WinPaths::wide(const std::string& path) const {
  std::wstring wide;
  std::string rest = path;
  // A recorded word is matched whole and replaces the entire path; otherwise only the folder
  // prefix is swapped and the rest is converted below.
  const auto word = unspellable_words_.find(path);
  if (word != unspellable_words_.end()) {
    wide = word->second;
    rest.clear();
  } else if (folder_unspellable_ && path.compare(0, ansi_folder_.size(), ansi_folder_) == 0) {
    wide = wide_folder_;
    rest = path.substr(ansi_folder_.size());
  }
  const int n = MultiByteToWideChar(CP_ACP, 0, rest.data(), static_cast<int>(rest.size()), nullptr, 0);
  std::wstring tail(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, rest.data(), static_cast<int>(rest.size()), &tail[0], n);
  wide += tail;
  // Paths up to 247 characters (260 - 12 - 1) go out as they are, and so does one already in the
  // long form.
  if (wide.size() < MAX_PATH - 12 || wide.compare(0, 4, L"\\\\?\\") == 0) return wide;
  // The long form turns off the system's own path clean-up, so relative parts and forward slashes
  // must be resolved before the prefix goes on.
  std::wstring full = full_path(wide);
  std::replace(full.begin(), full.end(), L'/', L'\\');
  // A network path "\\server\share" becomes "\\?\UNC\server\share": substr(1) drops one of its two
  // leading backslashes.
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC" + full.substr(1);
  return L"\\\\?\\" + full;
}

}  // namespace varnel_sim
