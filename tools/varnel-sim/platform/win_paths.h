// win_paths.h — the paths of varnel-sim.exe on Windows. The folder comes from the system in
// UTF-16; the rest of the simulator speaks ANSI. When the ANSI code page cannot spell the
// folder, the ANSI form holds "?" (which no file name has) and every path that begins with
// it is opened through the UTF-16 form; the same holds for a file named on the command line
// (a list dropped onto the simulator may have any name). Past the classic length limit a
// path is opened in the "\\?\" form, which the system takes at any length.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace varnel_sim {

class WinPaths {
 public:
  // The simulator's own folder, in ANSI; found once, and kept for the paths below it.
  std::string own_folder();
  // The command line's words in ANSI, read from its UTF-16 form (the C runtime's ANSI
  // argv would lose what the code page cannot spell); `argv` when the two readings
  // disagree on the count.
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

  // Each unspellable command-line word in ANSI (with "?") and in its true spelling. Two
  // names that differ only in what the code page lacks share a stand-in: the last wins.
  std::map<std::string, std::wstring> unspellable_words_;
  std::wstring wide_folder_;
  std::string ansi_folder_;
  bool folder_unspellable_ = false;
};

}  // namespace varnel_sim
