// win_host.h — the simulator's Host on Windows: the files through the wide-character calls
// (any folder a host can be installed in, paths past the classic length limit), the
// system's ANSI code page, the threads, the clock, and stderr shared with the progress line.
#pragma once

#include <memory>

#include "common/options.h"
#include "common/seams.h"

namespace varnel_sim {

std::unique_ptr<Host> make_win_host(const Options& options);

}  // namespace varnel_sim
