// file_names.h — paths as Windows reads them, for the checks a report's target passes
// before the session: its folder, its last name, and the names Windows would not make as
// they are spelled. Paths are the simulator's text (common/names.h); "\" and "/" both part
// names.
#pragma once

#include <string>

namespace varnel_sim {

// "C:\reports" of "C:\reports\tallies.csv"; "C:\" of "C:\tallies.csv"; "." of "tallies.csv".
std::string folder_of(const std::string& path);
// "tallies.csv" of "C:\reports\tallies.csv".
std::string file_name_of(const std::string& path);

// Why Windows would not make the file `path` as it is spelled, with what to do instead, or
// "" when it would. Each name of the path is checked:
//   "nul.html", "CON", "com1.txt"  a name Windows keeps for a device, whatever its extension:
//                                  writing it would reach the device, not a file
//   "tallies 10:30.csv"            ":" (after a drive letter it names the drive): on NTFS it
//                                  would make a hidden stream of a file "tallies 10"
//   "a<b", "a|b", "a?b", "a*b", "a\"b", a control character: no name holds one
//   "report.csv.", "report "       Windows drops a name's trailing dots and spaces, so the
//                                  report would be written under another name
//   "\\.\COM1"                     the system's device names
std::string windows_name_problem(const std::string& path);

}  // namespace varnel_sim
