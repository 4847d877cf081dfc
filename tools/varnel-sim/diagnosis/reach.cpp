/*
 * Compares the plug-in's tallies with the bytes of the block files to find files the plug-in
 * cannot have read. stock_matches and check_slots both look for a zero tally on a gathered,
 * well-formed file that lists the stock, and record it through note_unread. verdict builds one
 * message from what they left in unread_ and example_, so it has to be called after them.
 */
#include "diagnosis/reach.h"

#include <algorithm>

#include "common/text.h"

namespace varnel_sim {

// A block file that was read and holds nothing that could explain a zero tally.
bool Reach::clean(const BlockFile& b) const {
  if (b.state != BlockFile::State::kRead) return false;
  const std::vector<Finding> findings = check_block_file(b);
  // A repeated member or an end mark does not stop a stock from being found, so neither excuses a
  // zero.
  return std::none_of(findings.begin(), findings.end(),
                      [](const Finding& f) { return f.kind != "duplicate" && f.kind != "eof-mark"; });
}

// Keeps each block once, in the order noted, but only the first example, which therefore belongs
// to the first block in unread_.
void Reach::note_unread(const std::string& block, const std::string& example) {
  if (std::find(unread_.begin(), unread_.end(), block) == unread_.end()) unread_.push_back(block);
  if (example_.empty()) example_ = example;
}

std::vector<StockMatch> Reach::stock_matches(const std::vector<std::string>& stocks, const Answers& answers) {
  std::vector<StockMatch> matches;
  const std::vector<std::string>& codes = in_.block_list.codes;
  for (size_t k = 0; k < stocks.size() && k < answers.lookups.size(); ++k) {
    const std::string& stock = stocks[k];
    for (size_t i = 0; i < codes.size(); ++i) {
      // Row k belongs to stocks[k] and entry i to codes[i]; in_.blocks runs parallel to codes.
      if (answers.lookups[k][i] > 0) {
        matches.push_back({stock, codes[i], matching_members(in_.blocks[i], stock)});
      } else if (i < gathering_.gathered && clean(in_.blocks[i]) && !matching_members(in_.blocks[i], stock).empty()) {
        note_unread(codes[i], quote_code(stock) + ", looked up alone");
      }
    }
  }
  return matches;
}

void Reach::check_slots(const Answers& answers) {
  for (size_t column = 0; column < answers.slots.size(); ++column) {
    const int32_t slot = answers.slots[column];
    const auto s = std::find_if(in_.slots.begin(), in_.slots.end(), [&](const SlotLists& l) { return l.slot == slot; });
    if (s == in_.slots.end() || s->lists.empty() ||
        std::any_of(answers.expired.begin(), answers.expired.end(), [&](const auto& e) { return e.first == slot; })) {
      continue;
    }
    const std::vector<std::string>& last_list = s->lists.back()->codes;
    const CodeFinder finder(last_list, false);
    for (size_t i = 0; i < gathering_.gathered && i < in_.blocks.size(); ++i) {
      const BlockFile& b = in_.blocks[i];
      // A file's own faults may explain its zero.
      if (answers.tallies[column][i] != 0 || !clean(b)) continue;
      // Starts all false, so when scan returns true at least one entry is set and the search below
      // cannot run off the end: {false, true, true} gives k = 1.
      std::vector<bool> found(last_list.size(), false);
      if (!finder.scan(member_text(b.bytes), &found)) continue;
      const size_t k = static_cast<size_t>(std::find(found.begin(), found.end(), true) - found.begin());
      note_unread(b.code, quote_code(last_list[k]) + ", collected into slot " + std::to_string(slot));
    }
  }
}

std::string Reach::verdict(Host& host) const {
  if (unread_.empty()) return "";
  std::string cause;
  // The first block for which path_limit names a reason supplies the cause for the whole message.
  for (const std::string& code : unread_) {
    cause = host.path_limit(in_.block_folder + "\\" + code + ".blk");
    if (!cause.empty()) break;
  }
  const bool one = unread_.size() == 1;
  return "the plug-in cannot have read " + plural(unread_.size(), "block file", "block files") + " (" +
         first_names(unread_) + "): " + (one ? "it lists " : "they list ") + example_ + ", yet " +
         (one ? "the block tallies" : "the blocks tally") + " 0; " +
         (cause.empty() ? "the reason is not known (is a file locked by another program?)"
                        : cause + ". Move the host folder to a shorter path that the system's code page can spell");
}

}  // namespace varnel_sim
