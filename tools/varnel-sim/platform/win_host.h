// win_host.h — the simulator's Host on Windows: the files through the wide-character calls
// (any folder a host can be installed in, paths past the classic length limit), the
// system's ANSI code page, the threads, the clock, and stderr shared with the progress line.
#pragma once

#include <memory>

#include "common/options.h"
#include "common/seams.h"
#include "platform/win_paths.h"

namespace varnel_sim {

// `paths` has read the command line, so the files named there open by their true names.
std::unique_ptr<Host> make_win_host(const Options& options, WinPaths paths);

}  // namespace varnel_sim
