// warnings.h — what a session says after the plug-in has answered, each kind once: slots
// that expired before they were queried, block files that are missing, unreadable,
// empty, text or malformed, members that are block codes, what the block list's order does
// to the gathering, misnamed files, and stock lists whose stocks no block lists or lists
// only in another letter case. Each is drawn from the one Market.
#pragma once

#include "common/messages.h"
#include "common/options.h"
#include "diagnosis/market.h"
#include "input/host_folder.h"
#include "session/runner.h"

namespace varnel_sim {

void say_session_warnings(const Options& options, const HostInput& in, const Market& market, const Answers& answers,
                          Messages& messages);

}  // namespace varnel_sim
