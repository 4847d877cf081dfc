// win_paths.h — the paths of varnel-sim.exe on Windows. The folder comes from the system in
// UTF-16; the rest of the simulator speaks ANSI. When the ANSI code page cannot spell the
// folder, the ANSI form holds "?" (which no file name has) and every path that begins with
// it is opened through the UTF-16 form; past the classic length limit a path is opened in
// the "\\?\" form, which the system takes at any length.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace varnel_sim {

class WinPaths {
 public:
  // The simulator's own folder, in ANSI; found once, and kept for the paths below it.
  std::string own_folder();
  // `path` for the UTF-16 calls.
  std::wstring wide(const std::string& path) const;
  // Why a program that opens files by ANSI name within the classic limit could not reach
  // `path`, or "" when nothing about the path stands in its way.
  std::string limit(const std::string& path, const std::string& code_page_name) const;
  // `wide` in the ANSI code page; `lossy` set when a character has no exact form there.
  static std::string to_ansi(const std::wstring& wide, BOOL* lossy);

 private:
  static std::wstring full_path(const std::wstring& path);

  std::wstring wide_folder_;
  std::string ansi_folder_;
  bool folder_unspellable_ = false;
};

}  // namespace varnel_sim
