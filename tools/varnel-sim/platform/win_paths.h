// win_paths.h — the paths of varnel-sim.exe on Windows. The system gives the simulator's
// folder and its command line in UTF-16; they become the simulator's text (a name's
// characters beyond ASCII in UTF-8, common/names.h), so a folder or a file of any name is
// opened, written and shown as it is, whatever the ANSI code page spells. Every path goes
// back to the system through the UTF-16 calls; past the classic length limit in the
// "\\?\" form, which the system takes at any length.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

namespace varnel_sim {

class WinPaths {
 public:
  // The simulator's own folder; found once, and kept for the paths below it.
  std::string own_folder();
  // The command line's words in UTF-8, read from its UTF-16 form (the C runtime's ANSI
  // argv would lose what the code page cannot spell); `argv` read from the code page when
  // the two readings disagree on the count.
  std::vector<std::string> arguments(int argc, char** argv);
  // `path` for the UTF-16 calls.
  std::wstring wide(const std::string& path) const;
  // Why a program that opens files by ANSI name within the classic limit could not reach
  // `path`, or "" when nothing about the path stands in its way.
  std::string limit(const std::string& path, const std::string& code_page_name) const;
  // `wide` in the ANSI code page; `lossy` set when a character has no exact form there.
  static std::string to_ansi(const std::wstring& wide, BOOL* lossy);

 private:
  static std::wstring full_path(const std::wstring& path);

  std::string folder_;
  bool folder_unspellable_ = false;  // in the ANSI code page, by which the plug-in opens its files
};

}  // namespace varnel_sim
