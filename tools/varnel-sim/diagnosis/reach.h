// reach.h — whether the plug-in read the block files, from its own answers. After a pass
// over a list, every stock of it is in the slot (a stock filed again drops only the entries
// before its own older one), so unless the slot expired, a gathered block file that lists
// one of them and reads as listed makes the block tally at least 1 — or the plug-in never
// read that file. The same holds for a stock looked up alone. A block code is never filed
// in collect mode, so it raises no tally and shows nothing. Such zeros are no tallies: the
// run ends, naming what about the path may keep the plug-in out.
#pragma once

#include <string>
#include <vector>

#include "common/seams.h"
#include "diagnosis/market.h"
#include "input/host_folder.h"
#include "session/runner.h"

namespace varnel_sim {

class Reach {
 public:
  Reach(const HostInput& in, const Market& market) : in_(in), market_(market) {}

  // The --stock view from the looked-up tallies: the blocks that count each stock, with
  // their matching members. A zero where the file lists the stock is noted as unread.
  std::vector<StockMatch> stock_matches(const std::vector<std::string>& stocks, const Answers& answers);
  // Notes every zero of the collected slots where the slot's last list is in the file.
  void check_slots(const Answers& answers);
  // "" when nothing shows an unread file; else the message that ends the run.
  std::string verdict(Host& host) const;

 private:
  // Notes each gathered block that reads as listed, tallies 0 in `tallies` and lists one of
  // `codes`: the first code found in it, and how it was collected, make the example.
  void note_zeros(const std::vector<std::string>& codes, const std::vector<float>& tallies, const std::string& how);

  const HostInput& in_;
  const Market& market_;
  std::vector<std::string> unread_;  // blocks whose zero tally shows the plug-in never read their file
  std::string example_;              // a stock they list, and how it was collected
};

}  // namespace varnel_sim
