/*
 * Gathers what a simulated run needs from disk or standard input into one HostInput, in steps that
 * depend on each other. locate() sets the paths that the later reads are built from, so it comes
 * first. The block list then comes from a file or from the folder, and its codes decide which
 * block files are read. Stock lists take two steps: their raw bytes are kept in stock_list_bytes_,
 * then decoded and grouped by slot once the caller can say which codes the blocks list. Steps that
 * can end the run return -1 to go on, or an exit code after the message is out.
 */
#include "input/host_folder.h"

#include <algorithm>

#include "common/text.h"
#include "engine/block_code.h"
#include "input/list_file.h"
#include "input/plugin_version.h"

namespace varnel_sim {

namespace {

// The plug-in reads block files from this folder only, so --blocks cannot stand in for it.
const char* const kBlockFolderHint =
    " (the plug-in reads block files only from data\\b$\\Block beside the program that loads it)";

}  // namespace

// Adds up list sizes without comparing the lists, so a code that stands in two lists counts twice.
size_t HostInput::stock_codes() const {
  size_t n = 0;
  for (const CodeList& l : stock_lists) n += l.codes.size();
  return n;
}

void HostFolder::locate() {
  in_.folder = host_.own_folder();
  in_.block_folder = in_.folder + "\\data\\b$\\Block";
  in_.plugin_path = in_.folder + "\\Varnel1.dll";
  std::string bytes, reason;
  // A plug-in that cannot be read is not reported here: plugin_version stays empty, just as for a
  // module without a version resource.
  if (host_.read(in_.plugin_path, bytes, reason) == FileState::kRead) in_.plugin_version = file_version_of(bytes);
}

void HostFolder::say_list(const CodeList& list) {
  const std::string summary = summarize_code_list(list, host_.code_page());
  if (summary.empty()) return;
  if (list.has_warnings()) {
    messages_.warn(summary);
  } else {
    messages_.note(summary);
  }
}

int HostFolder::read_list_file(const std::string& path, const char* what, std::string& bytes) {
  std::string reason;
  const std::string cannot = "cannot read the " + std::string(what) + " ";
  if (path == "-") {
    if (!host_.read_stdin(bytes, reason)) return messages_.fail(kExitInput, cannot + "from standard input: " + reason);
  } else {
    const FileState state = host_.read(path, bytes, reason);
    // The path test matters too: a missing --blocks file also comes through here, and with no
    // stock list given it would otherwise get the advice about stocks.txt.
    if (state == FileState::kMissing && o_.stock_lists.empty() && path == in_.folder + "\\stocks.txt") {
      // Double-clicked in a host's folder: say how to give it a list.
      return messages_.fail(kExitInput, "no stock list to collect: there is no stocks.txt beside varnel-sim.exe in " +
                                            in_.folder + ". Drop a list file (one stock code a line) onto " +
                                            "varnel-sim.exe, give one with --stocks FILE, or make stocks.txt " +
                                            "beside varnel-sim.exe with one stock code a line");
    }
    if (state == FileState::kMissing) return messages_.fail(kExitInput, cannot + path + ": no such file");
    if (state == FileState::kUnreadable) return messages_.fail(kExitInput, cannot + path + ": " + reason);
  }
  // Runs for standard input and files alike. An empty input passes, so callers must cope with a
  // list that yields no codes.
  if (const std::string kind = not_a_text_list(bytes); !kind.empty()) {
    return messages_.fail(kExitInput, cannot + (path == "-" ? std::string("from standard input") : path) + ": " + kind);
  }
  return -1;
}

namespace {

// Folds A to Z alone, whatever the locale, and leaves the length unchanged.
std::string folded(const std::string& name) {
  std::string out = name;
  for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// The plug-in opens CODE.blk: of two names for one file, the one spelled so goes first.
bool listed_first(const std::string& a, const std::string& b) {
  // Both names must have at least four characters, or the start position wraps around and compare
  // throws.
  const bool a_exact = a.compare(a.size() - 4, 4, ".blk") == 0, b_exact = b.compare(b.size() - 4, 4, ".blk") == 0;
  // Plain byte order would put 993001.BLK before 993001.blk, since B is 0x42 and b is 0x62; the
  // exact ending has to win first.
  return a_exact != b_exact ? a_exact : a < b;
}

}  // namespace

int HostFolder::list_block_folder() {
  std::vector<FolderEntry> entries;
  std::string reason;
  if (!host_.list_block_folder(in_.block_folder, entries, reason)) {
    return messages_.fail(kExitInput, "cannot list the Block folder " + in_.block_folder + ": " + reason + kBlockFolderHint);
  }
  // Sorting by folded name puts names that differ only in case side by side, which the comparison
  // with the last listed file below relies on.
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    const std::string fa = folded(a.name), fb = folded(b.name);
    return fa != fb ? fa < fb : listed_first(a.name, b.name);
  });
  in_.block_list.source = in_.block_folder;
  std::string last;  // the file listed last, to tell the next one's name from it
  for (const FolderEntry& entry : entries) {
    const std::string code = entry.name.substr(0, entry.name.size() - 4);
    // Tested first, so a folder is not taken for a misnamed file and does not become the name that
    // twins are compared with.
    if (entry.folder) {
      in_.folders.push_back(entry.name);
    } else if (!varnel::is_block_code(code)) {
      in_.misnamed.push_back(entry.name);
    } else if (!last.empty() && folded(last) == folded(entry.name)) {
      // last stays as it is here, so with 993001.blk, 993001.BLK and 993001.Blk both pairs name
      // 993001.blk as the listed file.
      in_.case_twins.push_back({last, entry.name});
    } else {
      in_.block_list.codes.push_back(code);
      last = entry.name;
    }
  }
  // The plug-in asks for the blocks in the order of their codes.
  std::sort(in_.block_list.codes.begin(), in_.block_list.codes.end());
  // Misnamed files and folders do not count: a folder holding nothing else ends the run.
  if (in_.block_list.codes.empty()) {
    return messages_.fail(kExitInput, "no block files (993*.blk) in " + in_.block_folder + kBlockFolderHint);
  }
  return -1;
}

int HostFolder::read_block_list() {
  if (o_.blocks_file.empty()) return list_block_folder();
  std::string bytes;
  if (int rc = read_list_file(o_.blocks_file, "block list", bytes); rc >= 0) return rc;
  in_.block_list.source = o_.blocks_file == "-" ? "standard input" : o_.blocks_file;
  decode_code_list(bytes, host_.code_page(), in_.block_list);
  keep_block_codes(in_.block_list);
  // Said before the check for an empty list, so the summary is out even when the run then ends.
  say_list(in_.block_list);
  if (in_.block_list.codes.empty()) {
    return messages_.fail(kExitInput, "no block codes (codes beginning with 993) in " + in_.block_list.source);
  }
  return -1;
}

// A file that cannot be read does not stop the loop; its state and reason are recorded in its
// BlockFile instead.
void HostFolder::read_block_files(Progress& progress, bool show) {
  if (show) {
    progress.phase = "reading block files";
    progress.unit = "files";
    progress.calls_total = static_cast<uint32_t>(in_.block_list.codes.size());
  }
  for (const std::string& code : in_.block_list.codes) {
    // Added to and not reset here, so the count matches calls_total only if the caller's Progress
    // starts at 0.
    ++progress.calls_done;
    BlockFile file;
    file.code = code;
    // A code the plug-in would never put into a path: it treats the block as one without a file.
    if (varnel::is_safe_file_name(code)) {
      const FileState state = host_.read(in_.block_folder + "\\" + code + ".blk", file.bytes, file.reason);
      file.state = state == FileState::kRead      ? BlockFile::State::kRead
                   : state == FileState::kMissing ? BlockFile::State::kMissing
                                                  : BlockFile::State::kUnreadable;
    }
    // Pushed for unread files as well, which keeps blocks in step with block_list.codes, index by
    // index.
    in_.blocks.push_back(std::move(file));
  }
}

bool HostFolder::has_stock_lists() {
  std::string ignored, reason;
  // Lists that were given are not opened here. A stocks.txt that exists but cannot be read counts
  // as none.
  return !o_.stock_lists.empty() || host_.read(in_.folder + "\\stocks.txt", ignored, reason) == FileState::kRead;
}

std::vector<StockListArg> HostFolder::stock_list_args() const {
  if (o_.stock_lists.empty()) return {{in_.folder + "\\stocks.txt", o_.slot}};
  return o_.stock_lists;
}

int HostFolder::read_stock_list_files() {
  const std::vector<StockListArg> args = stock_list_args();
  // The vector has its full size even if a read below fails, and read_stock_lists would then not
  // read again, so the caller must stop on an exit code.
  stock_list_bytes_.assign(args.size(), std::string());
  for (size_t i = 0; i < args.size(); ++i) {
    if (int rc = read_list_file(args[i].path, "stock list", stock_list_bytes_[i]); rc >= 0) return rc;
  }
  return -1;
}

int HostFolder::read_stock_lists(const std::function<bool(const std::string&)>& listed) {
  const std::vector<StockListArg> args = stock_list_args();
  // There is at least one argument, so a vector not yet filled differs in size. Bytes already held
  // are reused, which matters for standard input, as it cannot be read twice.
  if (stock_list_bytes_.size() != args.size()) {
    if (int rc = read_stock_list_files(); rc >= 0) return rc;
  }
  // Sized once, before pointers to its elements go into in_.slots; growing it later could leave
  // them dangling.
  in_.stock_lists.resize(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    CodeList& list = in_.stock_lists[i];
    list.source = args[i].path == "-" ? "standard input" : args[i].path;
    decode_code_list(stock_list_bytes_[i], host_.code_page(), list);
    drop_header(list, listed);
    say_list(list);
    // Lists are grouped by the number after rounding: 16777217 has no exact 32-bit float and
    // becomes 16777216, so it shares an entry with a given 16777216.
    const int32_t slot = as_passed(args[i].slot);
    auto it = std::find_if(in_.slots.begin(), in_.slots.end(), [&](const SlotLists& s) { return s.slot == slot; });
    if (it == in_.slots.end()) it = in_.slots.insert(in_.slots.end(), SlotLists{slot, {}});
    it->lists.push_back(&list);
    // Grows together with lists, so index i means the same list in both; say_slots depends on it.
    it->given.push_back(args[i].slot);
  }
  // Waits until all lists are grouped, because a later list may join an earlier slot.
  say_slots();
  return -1;
}

// A slot number that the host's float does not carry exactly: what the plug-in gets
// instead, and which other given slots it joins.
void HostFolder::say_slots() {
  const char* const why = ": the host hands the slot over as a 32-bit float, which holds whole numbers exactly only up "
                          "to 16777216; number slots by date as YYMMDD (261225 for 2026-12-25), which stays exact";
  for (const SlotLists& s : in_.slots) {
    const auto named = [&](size_t i) { return std::to_string(s.given[i]) + " (" + s.lists[i]->source + ")"; };
    const auto first_with = [&](size_t i) {  // the first list given the same number as list i
      return static_cast<size_t>(std::find(s.given.begin(), s.given.end(), s.given[i]) - s.given.begin());
    };
    for (size_t i = 0; i < s.lists.size(); ++i) {
      // Skips numbers that arrive unchanged and repeats of one already handled, so two lists given
      // 16777217 cause one warning.
      if (s.given[i] == s.slot || first_with(i) != i) continue;
      std::string message = "slot " + named(i) + " reaches the plug-in as ";
      // A given 2147483647 becomes 2147483648 as a float, one more than int32_t can hold; a slot
      // below 1 stands for that case.
      if (s.slot < 1) {
        message += "2147483648, more than any slot number: the plug-in files nothing in it, and every tally of it is 0";
      } else {
        std::vector<std::string> others;
        for (size_t k = 0; k < s.lists.size(); ++k) {
          // Names each other number once, by its first list. For 16777217 beside 16777216, the
          // warning about the former names the latter.
          if (s.given[k] != s.given[i] && first_with(k) == k) others.push_back(named(k));
        }
        message += std::to_string(s.slot);
        if (!others.empty()) message += ", the same slot as " + first_items(others) + ", so their lists are collected together";
      }
      messages_.warn(message + why);
    }
  }
}

}  // namespace varnel_sim
