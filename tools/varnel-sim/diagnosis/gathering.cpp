#include "diagnosis/gathering.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "common/text.h"
#include "diagnosis/block_check.h"
#include "engine/block_code.h"
#include "text/text_toolkit.h"

namespace varnel_sim {

Gathering simulate_gathering(const std::vector<BlockFile>& blocks) {
  // The catalogue as it would be if no code ended the gathering, and where each line starts.
  std::string all;
  std::vector<size_t> line_starts;
  Gathering g;
  for (const BlockFile& block : blocks) {
    line_starts.push_back(all.size());
    if (block.state == BlockFile::State::kRead) all += member_text(block.bytes);
    g.texts.emplace_back(line_starts.back(), all.size() - line_starts.back());
    all += "=" + block.code + "\r\n";
  }
  // Each line only adds to the text before it, and character starts are counted from the
  // beginning, so block i finds its code in the pending catalogue exactly when the code's
  // first occurrence in the whole catalogue ends before line i. A block code begins with
  // "993": its occurrences are among those of "993", found in one pass.
  const size_t kNever = std::string::npos;
  std::unordered_map<std::string_view, size_t> first_end;  // code -> end of its first occurrence
  std::set<size_t> lengths;
  for (const BlockFile& block : blocks) {
    first_end.emplace(block.code, kNever);
    lengths.insert(block.code.size());
  }
  const std::string_view text(all);
  const std::string_view prefix = varnel::kBlockCodePrefix;
  for (int32_t at = varnel::find_text(text, prefix, 1, false); at > 0; at = varnel::find_text(text, prefix, at + 1, false)) {
    const size_t begin = static_cast<size_t>(at) - 1;
    for (size_t length : lengths) {
      if (begin + length > text.size()) break;
      const auto it = first_end.find(text.substr(begin, length));
      if (it != first_end.end() && it->second == kNever) it->second = begin + length;
    }
  }

  for (size_t i = 0; i < blocks.size(); ++i) {
    const size_t end = first_end.at(blocks[i].code);
    if (end <= line_starts[i]) {
      g.ended_by = blocks[i].code;
      // Which line holds it, and in which of its parts.
      const size_t at = end - blocks[i].code.size();
      const size_t line = std::upper_bound(line_starts.begin(), line_starts.end(), at) - line_starts.begin() - 1;
      const BlockFile& holder = blocks[line];
      const size_t code_at = line_starts[line + 1] - 2 - holder.code.size();
      g.holder = line;
      g.in_code = at >= code_at;
      g.found_in = g.in_code ? "the code " + quote_code(holder.code) : "the member text of " + quote_code(holder.code);
      all.resize(line_starts[i]);
      break;
    }
    ++g.gathered;
  }
  g.texts.resize(g.gathered);
  g.catalogue = std::move(all);
  return g;  // the first block, called again, completes it
}

namespace {

// Every block code of the list that another code of it holds at one of its character
// starts ("993001" in "9930010"), and the code that holds it: whichever of the two the
// host calls first decides whether the gathering reads both.
struct CodeInCode {
  size_t inner, outer;  // places in the block list
};

std::vector<CodeInCode> codes_in_codes(const std::vector<BlockFile>& blocks) {
  std::unordered_map<std::string_view, size_t> place;  // code -> its first place
  std::set<size_t> lengths;
  for (size_t i = 0; i < blocks.size(); ++i) {
    place.emplace(blocks[i].code, i);
    lengths.insert(blocks[i].code.size());
  }
  std::vector<CodeInCode> found;
  for (size_t outer = 0; outer < blocks.size(); ++outer) {
    const std::string_view code = blocks[outer].code;
    if (place.at(code) != outer) continue;  // a code listed twice is looked into once
    // A code follows "=" in its catalogue line, so its character starts are its own.
    for (size_t p = 0; p < code.size(); p += static_cast<unsigned char>(code[p]) >= 0x80 ? 2 : 1) {
      if (code.compare(p, varnel::kBlockCodePrefix.size(), varnel::kBlockCodePrefix) != 0) continue;
      for (size_t length : lengths) {
        if (p + length > code.size()) break;
        if (p == 0 && length == code.size()) continue;
        const auto it = place.find(code.substr(p, length));
        if (it != place.end()) found.push_back({it->second, outer});
      }
    }
  }
  return found;
}

}  // namespace

std::vector<Finding> gathering_findings(const Gathering& g, const std::vector<BlockFile>& blocks) {
  std::vector<Finding> findings;
  if (!g.ended_by.empty()) {
    const size_t lost = blocks.size() - g.gathered;
    findings.push_back({g.ended_by, FindingKind::kEndsGathering,
                        "the block code is contained in " + g.found_in + ", so it ends the gathering: " +
                            plural(lost, "block is", "blocks are") + " never read and tally 0"});
  }
  for (const CodeInCode& c : codes_in_codes(blocks)) {
    const std::string& inner = blocks[c.inner].code;
    const std::string& outer = blocks[c.outer].code;
    // Called after the code that holds it, the inner code ends the gathering: said above.
    if (inner == g.ended_by && g.in_code && blocks[g.holder].code == outer) continue;
    const bool both_read = c.inner < c.outer && c.outer < g.gathered;
    const std::string order = "this list calls " + quote_code(c.inner < c.outer ? inner : outer) + " first" +
                              (both_read ? ", so both are read" : "");
    findings.push_back({inner, FindingKind::kCodeInCode,
                        "the block code is contained in the block code " + quote_code(outer) +
                            ": a host that calls " + quote_code(outer) + " first ends its gathering at " +
                            quote_code(inner) + ", and the blocks after it are never read; " + order,
                        outer});
  }
  return findings;
}

}  // namespace varnel_sim
