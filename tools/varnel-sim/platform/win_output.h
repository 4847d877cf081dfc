// win_output.h — where varnel-sim.exe writes its reports (Windows only). A target is tried
// before the session starts, so that a report that cannot be written is known at once and
// not after minutes of calls; a file is written whole beside its place and then put there,
// so a failed run leaves an older report as it was. A read-only file is refused by its
// attribute, not left to the system (Wine replaces one), and a full disk is named as such.
#pragma once

#include <string>

#include "platform/win_paths.h"

namespace varnel_sim {

// Why `path` cannot take a report, or "" when it can.
std::string target_problem(const WinPaths& paths, const std::string& path);
bool write_report_file(const WinPaths& paths, const std::string& path, const std::string& text, std::string& reason);
bool write_standard_output(const std::string& text, std::string& reason);

}  // namespace varnel_sim
