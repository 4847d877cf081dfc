// host_folder.h — what a run reads from the host's folder, as the host application's own
// folder would hold it: the plug-in's file version, the block list (the Block folder's
// *.blk files, or --blocks), every block file, and the stock lists of each slot.
//
//   HostFolder folder(options, host, messages);
//   folder.locate();
//   if (int rc = folder.read_block_list(); rc >= 0) return rc;
//   if (int rc = folder.read_stock_list_files(); rc >= 0) return rc;   // before the session
//   folder.read_block_files(progress, true);
//   if (int rc = folder.read_stock_lists(listed); rc >= 0) return rc;
//   const HostInput& in = folder.input();
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/options.h"
#include "common/seams.h"
#include "input/block_file.h"
#include "input/code_list.h"

namespace varnel_sim {

// A slot as the plug-in receives it, and the lists collected into it, in the order given,
// each with the slot number given for it (another one where the host's float rounds it).
struct SlotLists {
  int32_t slot;
  std::vector<const CodeList*> lists;
  std::vector<int32_t> given = {};
};

struct HostInput {
  std::string folder;          // the simulator's own, where the host's program would be
  std::string block_folder;    // folder\data\b$\Block, the one place the plug-in reads
  std::string plugin_path;     // folder\Varnel1.dll
  std::string plugin_version;  // its file version, "" when it has none
  CodeList block_list;
  std::vector<std::string> misnamed;  // *.blk files named as no block code, with ".blk"
  // Files whose names differ only in letter case ("993001.blk", "993001.BLK"): one name to
  // Windows, two on a case-sensitive drive. The first is the one listed.
  std::vector<std::pair<std::string, std::string>> case_twins;
  std::vector<std::string> folders;   // folders with a block file's name, never read
  std::vector<BlockFile> blocks;      // one per block code, in the block list's order
  std::vector<CodeList> stock_lists;  // in the order given
  std::vector<SlotLists> slots;       // into stock_lists, in the order first named

  size_t stock_codes() const;  // over every list, each list's codes once
};

class HostFolder {
 public:
  HostFolder(const Options& options, Host& host, Messages& messages)
      : o_(options), host_(host), messages_(messages) {}
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;

  // The folders and the plug-in's version.
  void locate();
  // The block list; -1 when read, else the exit code, said.
  int read_block_list();
  // Every block file of the list. `show` puts the reading on the progress line.
  void read_block_files(Progress& progress, bool show);
  // The stock lists' files (stocks.txt beside the simulator when none is given), before the
  // session, so that a list that is missing, unreadable or no text list at all ends the run
  // before the plug-in is called; -1 or the exit code, said.
  int read_stock_list_files();
  // The stock lists, from those files; -1 or the exit code. `listed` says whether some
  // gathered block lists a code: a first line that none lists and that holds no digit is
  // a column header, even when it is the only line.
  int read_stock_lists(const std::function<bool(const std::string&)>& listed);
  // Whether --check has stock lists to compare spellings with: given, or stocks.txt there.
  bool has_stock_lists();

  const HostInput& input() const { return in_; }

 private:
  int read_list_file(const std::string& path, const char* what, std::string& bytes);
  std::vector<StockListArg> stock_list_args() const;
  void say_list(const CodeList& list);
  void say_slots();
  int list_block_folder();

  const Options& o_;
  Host& host_;
  Messages& messages_;
  HostInput in_;
  std::vector<std::string> stock_list_bytes_;  // of each stock list, in the order given
};

}  // namespace varnel_sim
