/*
 * Treats a tally of 0 as evidence that the plug-in never read a block file. stock_matches works
 * from stocks looked up alone and check_slots from collected slots; both pass codes and tallies to
 * note_zeros, which gathers the blocks in unread_ and one example in example_. verdict builds its
 * message from what they left, so it has to be called after them.
 */
#include "diagnosis/reach.h"

#include <algorithm>

#include "common/text.h"
#include "engine/block_code.h"

namespace varnel_sim {

namespace {

// The codes of `list` that the plug-in files in collect mode: no block code.
std::vector<std::string> filed(const std::vector<std::string>& list) {
  // A list of nothing but block codes comes out empty, which leaves note_zeros no code to look
  // for.
  std::vector<std::string> out;
  for (const std::string& code : list) {
    if (!varnel::is_block_code(code)) out.push_back(code);
  }
  return out;
}

}  // namespace

void Reach::note_zeros(const std::vector<std::string>& codes, const std::vector<float>& tallies, const std::string& how) {
  std::vector<size_t> zeros;  // gathered, reading as listed: a file's own faults may explain its zero
  for (size_t i = 0; i < market_.gathered() && i < tallies.size(); ++i) {
    if (tallies[i] == 0 && market_.reads_as_listed(i)) zeros.push_back(i);
  }
  // Parallel to zeros: found[k] is an index into codes, or kNone when that block lists none of
  // them and its 0 proves nothing.
  const std::vector<uint32_t> found = market_.first_found(codes, zeros);
  for (size_t k = 0; k < zeros.size(); ++k) {
    if (found[k] == varnel::kNone) continue;
    const std::string& block = in_.blocks[zeros[k]].code;
    // Several stocks or slots can point at the same block; it is kept once, so that verdict counts
    // files and not zeros.
    if (std::find(unread_.begin(), unread_.end(), block) == unread_.end()) unread_.push_back(block);
    if (example_.empty()) example_ = quote_code(codes[found[k]]) + ", " + how;
  }
}

std::vector<StockMatch> Reach::stock_matches(const std::vector<std::string>& stocks, const Answers& answers) {
  std::vector<StockMatch> matches;
  const std::vector<std::string>& codes = in_.block_list.codes;
  for (size_t k = 0; k < stocks.size() && k < answers.lookups.size(); ++k) {
    const std::string& stock = stocks[k];
    for (size_t i = 0; i < codes.size(); ++i) {
      if (answers.lookups[k][i] > 0) matches.push_back({stock, codes[i], market_.members_found_as(i, stock)});
    }
    note_zeros(filed({stock}), answers.lookups[k], "looked up alone");
  }
  return matches;
}

void Reach::check_slots(const Answers& answers) {
  for (size_t column = 0; column < answers.slots.size(); ++column) {
    const int32_t slot = answers.slots[column];
    // This may be end(), so the condition below has to test that before it touches s->lists.
    const auto s = std::find_if(in_.slots.begin(), in_.slots.end(), [&](const SlotLists& l) { return l.slot == slot; });
    // A slot below 1 is none: the plug-in files nothing in it.
    if (s == in_.slots.end() || s->lists.empty() || slot < 1 ||
        std::any_of(answers.expired.begin(), answers.expired.end(), [&](const auto& e) { return e.first == slot; })) {
      continue;
    }
    // Tallies are found by column, not by slot number.
    note_zeros(filed(s->lists.back()->codes), answers.tallies[column], "collected into slot " + std::to_string(slot));
  }
}

std::string Reach::verdict(Host& host) const {
  if (unread_.empty()) return "";
  std::string cause;
  for (const std::string& code : unread_) {
    // The first cause found speaks for all the unread files; if no path gives one, the message
    // says the reason is not known.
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
