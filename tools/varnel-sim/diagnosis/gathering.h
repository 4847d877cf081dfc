// gathering.h — the plug-in's gathering of the block files, as the simulator reads it:
// the catalogue it holds when gathering completes, and where and why it ends early.
//
// The catalogue is every gathered block's member text, "=", its code and "\r\n", in the
// order the blocks were called. Gathering ends at the first block code already contained
// anywhere in the catalogue, so a code found inside an earlier member text or block code
// ends it early, and the blocks after it are never read. Every search here is the text
// toolkit's (find_text: exact bytes, tried at character starts only), the one the plug-in
// is built on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnosis/finding.h"
#include "input/block_file.h"

namespace varnel_sim {

struct Gathering {
  std::string catalogue;     // as the plug-in holds it at completion
  size_t gathered = 0;       // blocks read, from the start of the list
  std::string ended_by;      // the block code that ended gathering early, or ""
  std::string found_in;      // where it was found: "the member text of 993001" / "the code 9930010"
  size_t holder = 0;         // with ended_by: the block whose line holds it
  bool in_code = false;      // with ended_by: in that block's code, not its member text
  // Where each gathered block's member text lies in the catalogue: start, length.
  std::vector<std::pair<size_t, size_t>> texts;
  std::string_view text_of(size_t block) const {
    return std::string_view(catalogue).substr(texts[block].first, texts[block].second);
  }
};

// Gathering over `blocks` in list order, then the first again, as a session calls them.
Gathering simulate_gathering(const std::vector<BlockFile>& blocks);

// What the order of the block list does to the gathering, the same for --check and a run:
// the code that ends it early, if one does, and every block code that another code of the
// list contains ("993001" in "9930010"), which ends the gathering of a host that calls the
// longer code first.
std::vector<Finding> gathering_findings(const Gathering& gathering, const std::vector<BlockFile>& blocks);

}  // namespace varnel_sim
