// app.h — varnel-sim from the parsed options to the exit code. It wires the parts in the
// order of a session, as the host application runs one:
//   1. gathering: every block code once, then the first again (query mode, first slot);
//   2. collecting: each slot's stock lists in the order given, each --passes times;
//   3. querying: every block code in query mode, once per slot;
//   4. for --stock CODE: CODE collected into a slot of its own, then every block queried.
//
//   report/     one model of the report, rendered as text, CSV, JSON or HTML
//   diagnosis/  the simulator's own reading of the market: --check and the warnings
//   session/    loads the plug-in and makes the calls, on the threads asked for, timed
//   input/      reads the host folder: the block list, the block files, the stock lists
//   common/     the options, the seams to the platform, the messages and their wording
// A part includes only parts listed below it; platform/ (Windows) gives the seams' forms.
#pragma once

#include "common/options.h"
#include "common/seams.h"

namespace varnel_sim {

// Runs the whole tool; the exit code.
int run_tool(const Options& options, Host& host);

}  // namespace varnel_sim
