// findings.h — every finding about the market that --check reports and the HTML page
// lists: the Block folder's misnamed files, each block file's own faults, what the block
// list's order does to the gathering, members that differ from another member or a listed
// stock only in case, and the stock lists' block codes and codes found only as the end of
// longer members. All of it is read from one Market.
#pragma once

#include <vector>

#include "diagnosis/market.h"
#include "input/host_folder.h"

namespace varnel_sim {

std::vector<Finding> block_findings(const HostInput& in, const Market& market);

// How many block files were read, for "4 findings in 5 block files checked".
size_t files_read(const std::vector<BlockFile>& blocks);

}  // namespace varnel_sim
