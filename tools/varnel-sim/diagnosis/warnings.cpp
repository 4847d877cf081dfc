/*
 * Words the warnings that close a session and sends them to Messages. say_session_warnings runs
 * three steps: expired slots from the plug-in's answers, then block files, then stock lists. For
 * the block files, sort_files first sorts each file's state and findings into a FileTrouble, so
 * that a kind of trouble gives one warning naming its blocks instead of one warning per file. The
 * steps share no state but the Messages they write to, so their order decides only the order in
 * which the user reads them.
 */
#include "diagnosis/warnings.h"

#include <algorithm>

#include "common/text.h"
#include "diagnosis/lists.h"
#include "engine/block_code.h"

namespace varnel_sim {

namespace {

// Gives one warning per expired slot. The units differ within the sentence: the idle time is in
// milliseconds and the lifetime in seconds, so an idle time of 61500 ms would stand beside a
// lifetime of 60 seconds.
void say_expired(const Options& o, const Answers& answers, Messages& messages) {
  for (const auto& [slot, idle] : answers.expired) {
    messages.warn("slot " + std::to_string(slot) + " expired before it was queried: its last stock was filed " +
                  std::to_string(idle) + " ms earlier, longer than its lifetime of " +
                  plural(static_cast<size_t>(o.lifetime), "second", "seconds") +
                  ", so the plug-in cleared it and every tally of the slot is 0");
  }
}

// The block files, by what is wrong with them, in the block list's order.
struct FileTrouble {
  // These are not exclusive: a file can be in both empty and malformed. The entries of unreadable
  // and block_codes are already quoted and worded, so they are printed with first_items; the
  // others are bare codes for first_names.
  std::vector<std::string> missing, unreadable, empty, malformed, text, block_codes;
};

FileTrouble sort_files(const HostInput& in, const Market& market) {
  FileTrouble t;
  for (size_t i = 0; i < in.blocks.size(); ++i) {
    const BlockFile& b = in.blocks[i];
    if (b.state == BlockFile::State::kMissing) t.missing.push_back(b.code);
    if (b.state == BlockFile::State::kUnreadable) t.unreadable.push_back(quote_code(b.code) + " (" + b.reason + ")");
    const std::vector<Finding>& findings = market.file_findings(i);
    // Only the front finding is looked at, so a kText finding has to come first to count. The
    // continue then keeps a text file from being reported as empty or malformed too.
    if (!findings.empty() && findings.front().kind == FindingKind::kText) {
      t.text.push_back(b.code);
      continue;
    }
    // The test for kRead keeps a missing or unreadable file, already noted above, from also being
    // called empty.
    if (b.state == BlockFile::State::kRead && !market.has_member_text(i)) t.empty.push_back(b.code);
    // However many findings count as malformed, the block is added once, so the warning counts
    // files.
    if (std::any_of(findings.begin(), findings.end(),
                    [](const Finding& f) { return said_in_run(f.kind) == SaidInRun::kAsMalformed; })) {
      t.malformed.push_back(b.code);
    }
    for (const Finding& f : findings) {
      // Added once per finding, unlike the lists above: a file with two block codes as members
      // gives two entries, and the warning counts members.
      if (f.kind == FindingKind::kListsBlockCode) t.block_codes.push_back(quote_code(f.other) + " in " + quote_code(b.code));
    }
  }
  return t;
}

// Names in the Block folder that Windows would not tell apart, and folders named as files.
void say_folder_names(const HostInput& in, Messages& messages) {
  // Each entry pairs the name that is listed with its twin, so the counts in this warning are of
  // pairs, not of files.
  if (!in.case_twins.empty()) {
    std::vector<std::string> pairs;
    for (const auto& [listed, twin] : in.case_twins) pairs.push_back(quote_code(listed) + " and " + quote_code(twin));
    const bool one = in.case_twins.size() == 1;
    messages.warn(plural(in.case_twins.size(), "pair of files", "pairs of files") + " in " + in.block_folder + " " +
                  (one ? "has names" : "have names") + " that differ only in letter case: " + first_items(pairs) +
                  "; Windows takes each pair for one file, so each block is listed once, from the first name: keep "
                  "one file of each pair");
  }
  if (!in.folders.empty()) {
    const bool one = in.folders.size() == 1;
    messages.warn(plural(in.folders.size(), "folder", "folders") + " in " + in.block_folder + " " + (one ? "has" : "have") +
                  " a block file's name: " + first_names(in.folders) + "; the plug-in reads no folder, so " +
                  (one ? "its block is" : "their blocks are") + " not listed: move or rename " + (one ? "it" : "them"));
  }
}

// What the block list's order does to the gathering, as --check says it: an early end on
// its own, and the codes contained in other codes in one warning.
void say_order(const Market& market, Messages& messages) {
  // Only the kCodeInCode findings wait here for the joint warning; any other finding is said at
  // once in the loop, and so comes before it.
  std::vector<std::string> inside;
  for (const Finding& f : market.order_findings()) {
    if (f.kind == FindingKind::kCodeInCode) {
      inside.push_back(quote_code(f.block) + " in " + quote_code(f.other));
    } else {
      messages.warn(quote_code(f.block) + ": " + f.detail);
    }
  }
  if (inside.empty()) return;
  messages.warn(plural(inside.size(), "block code is", "block codes are") + " contained in another block code: " +
                first_items(inside) + "; a host that calls the longer code first ends its gathering at the shorter " +
                "one, and the blocks after it are never read: run with --check to see which order this list has");
}

// Says the troubles sorted by file first, then the order of the list, then the names in the
// folder. Each part is silent when it has nothing to report, so a folder without trouble adds no
// message.
void say_block_files(const HostInput& in, const Market& market, Messages& messages) {
  const FileTrouble t = sort_files(in, market);
  if (!t.missing.empty()) {
    messages.warn(plural(t.missing.size(), "block has no file", "blocks have no file") + " in " + in.block_folder + ": " +
                  first_names(t.missing) + "; such a block tallies 0");
  }
  if (!t.unreadable.empty()) {
    messages.warn(plural(t.unreadable.size(), "block file cannot", "block files cannot") + " be read: " +
                  first_items(t.unreadable) + "; such a block tallies 0");
  }
  if (!t.empty.empty()) messages.warn(plural(t.empty.size(), "block file lists", "block files list") + " no members: " + first_names(t.empty));
  if (!t.text.empty()) {
    messages.warn(plural(t.text.size(), "block file is", "block files are") + " text (line ends, no zero bytes), not " +
                  (t.text.size() == 1 ? "a block file" : "block files") + ": " + first_names(t.text) +
                  "; the plug-in finds no member in such a file");
  }
  if (!t.malformed.empty()) {
    messages.warn(plural(t.malformed.size(), "block file looks", "block files look") + " malformed: " +
                  first_names(t.malformed) + " (run with --check for details)");
  }
  if (!t.block_codes.empty()) {
    const bool one = t.block_codes.size() == 1;
    messages.warn(plural(t.block_codes.size(), "member is a block code", "members are block codes") + ": " +
                  first_items(t.block_codes) + "; " + kNeverFiled + ", so " + (one ? "it counts" : "they count") +
                  " for no selection, and no block's size counts " + (one ? "it" : "them"));
  }
  say_order(market, messages);
  say_folder_names(in, messages);
  if (!in.misnamed.empty()) {
    const bool one = in.misnamed.size() == 1;
    messages.warn(plural(in.misnamed.size(), "file", "files") + " in " + in.block_folder + " " + (one ? "is" : "are") +
                  " named as no block code (no 993 at the start), so the host never asks for " + (one ? "it" : "them") +
                  ": " + first_names(in.misnamed));
  }
}

// Per list, in the lists' order: one that collects nothing, or whose every stock tallies
// 0, and each kind of trouble of its codes.
void say_stocks(const HostInput& in, const Market& market, Messages& messages) {
  for (const ListTrouble& t : check_stock_lists(in, market)) {
    const CodeList& list = *t.list;
    // A header-only list also has no codes, so this case has to be tested before the plain empty
    // one. A file holding just "Code" can end up this way: drop_header moves that code into header
    // and leaves codes empty.
    if (list.codes.empty() && !list.header.empty()) {
      messages.warn(list.source + " holds only a column header (" + quote_code(list.header) +
                    "): nothing is collected from it");
    } else if (list.codes.empty()) {
      messages.warn(list.source + " gives no stock code: nothing is collected from it");
    } else if (!t.stocks.empty() && t.unlisted.codes.size() == t.stocks.size()) {  // its block codes are said on their own
      // Three stocks, all three unlisted, bring us here; two of three do not. Without the test
      // that stocks is not empty, a list of only block codes would compare 0 with 0 and be
      // reported as well.
      messages.warn("no stock of " + list.source + " is listed in any block: each of its stocks tallies 0 everywhere");
    }
    // Each of these gives an empty string when its trouble is absent. They are asked whichever
    // branch was taken above, so one list can draw several warnings.
    for (const std::string& warning : {block_codes_warning(t), tail_only_warning(t), case_variants_warning(t), unlisted_warning(t)}) {
      if (!warning.empty()) messages.warn(warning);
    }
  }
}

}  // namespace

void say_session_warnings(const Options& options, const HostInput& in, const Market& market, const Answers& answers,
                          Messages& messages) {
  say_expired(options, answers, messages);
  say_block_files(in, market, messages);
  say_stocks(in, market, messages);
}

}  // namespace varnel_sim
