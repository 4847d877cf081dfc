// market_tallies.h — the tallies a slot must answer over a made-up market (market.h), worked
// out from the market's member lists instead of from texts, so that a run through the DLL
// can be checked for exact answers.
//
//   SlotModel slot(market);          // an empty slot
//   for (uint32_t s : market.selection) slot.file(s);
//   slot.tally(b);                   // how many stocks in the slot block b lists
//
// It holds for markets whose stock entries are all distinct and free of ";" and whose codes
// are no tails of one another (market.h makes such markets): then filing a stock rotates
// the slot the way the plug-in files entries. A stock already in the slot, and not its last
// one, takes every entry up to its own out of the slot and goes to the end; the last one
// filed again changes nothing; any other is appended. Stock indexes past the market's own
// stand for stocks listed in no block.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "tests/support/market.h"

namespace varnel::testing {

class SlotModel {
 public:
  explicit SlotModel(const Market& m, size_t unlisted_stocks = 0)
      : blocks_of_(m.stocks.size() + unlisted_stocks),
        in_slot_(blocks_of_.size(), 0),
        tallies_(m.blocks.size(), 0) {
    for (size_t b = 0; b < m.members.size(); ++b) {
      for (uint32_t s : m.members[b]) blocks_of_[s].push_back(static_cast<uint32_t>(b));
    }
  }

  void clear() {
    while (!order_.empty()) drop_front();
  }
  void file(uint32_t stock) {
    if (in_slot_[stock]) {
      if (order_.back() == stock) return;
      while (order_.front() != stock) drop_front();
      drop_front();
    }
    order_.push_back(stock);
    in_slot_[stock] = 1;
    for (uint32_t b : blocks_of_[stock]) ++tallies_[b];
  }

  int32_t tally(size_t block) const { return tallies_[block]; }
  long long tally_sum() const {
    long long sum = 0;
    for (int32_t t : tallies_) sum += t;
    return sum;
  }
  size_t stocks_held() const { return order_.size(); }

 private:
  void drop_front() {
    const uint32_t stock = order_.front();
    order_.pop_front();
    in_slot_[stock] = 0;
    for (uint32_t b : blocks_of_[stock]) --tallies_[b];
  }

  std::vector<std::vector<uint32_t>> blocks_of_;  // per stock: the blocks listing it
  std::vector<char> in_slot_;
  std::vector<int32_t> tallies_;  // per block
  std::deque<uint32_t> order_;    // the slot's stocks, oldest entry first
};

}  // namespace varnel::testing
