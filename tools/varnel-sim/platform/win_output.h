// win_output.h — where varnel-sim.exe writes its reports and messages (Windows only). A
// target is tried before the session starts, under the very name the report is first
// written under, so that a report that cannot be written is known at once and not after
// minutes of calls; a file is written whole beside its place, under a name of this run's
// own, and then put there, so a failed run leaves an older report as it was and two runs
// writing one report both succeed. A read-only file is refused by its attribute, not left
// to the system (Wine replaces one), and a full disk is named as such.
#pragma once

#include <string>

#include "common/seams.h"
#include "platform/win_paths.h"

namespace varnel_sim {

// Why `path` cannot take a report, or "" when it can.
std::string target_problem(const WinPaths& paths, const std::string& path);
bool write_report_file(const WinPaths& paths, const std::string& path, const std::string& text, ReportText form,
                       bool& lossy, std::string& reason);
// Writes `text` to the standard handle `which`: to a console in UTF-16, so that every code
// and name shows as it is; to a file or a pipe in the code page (kUtf8 text as it is). In
// the code page a name's character it cannot spell becomes "?", and `lossy` is set. False
// with `reason` when a byte did not get there.
bool write_standard(DWORD which, const std::string& text, ReportText form, bool& lossy, std::string& reason);

}  // namespace varnel_sim
