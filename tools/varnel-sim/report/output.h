// output.h — where the report goes: standard output, --output FILE, and --html FILE. A
// target is checked before the run starts, so that it never overwrites what the run reads
// and a report that cannot be written is known before the plug-in is called.
#pragma once

#include <string>

#include "common/messages.h"
#include "common/options.h"
#include "common/seams.h"
#include "input/host_folder.h"

namespace varnel_sim {

// -1 when --output and --html name files the run may write; else the exit code, said:
// kExitUsage for a name Windows would not make as it is spelled (a device's name, ":"),
// a target that is a folder, a file the run reads (the plug-in, a list, a block file of
// the Block folder) in any spelling, or --output and --html naming one file; kExitInput
// for one that cannot be written (no such folder, read-only, open in another program).
int refuse_targets(const Options& options, const HostInput& in, Host& host, Messages& messages);

// Writes `text` to `path` (standard output when empty); -1, or kExitInput, said with `what`
// ("the report", "the HTML report").
int write_target(const std::string& path, const char* what, const std::string& text, ReportText form, Host& host,
                 Messages& messages);

}  // namespace varnel_sim
