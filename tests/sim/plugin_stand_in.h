// plugin_stand_in.h — the plug-in's session logic without the plug-in, for the simulator's
// tests and its profile (bench/sim_work.cpp): it gathers every block it is called for
// until a block code recurs, files collected stocks per slot, and answers a query with the
// block's tally of the slot's stocks. How a block is read and tallied is the subclass's.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "common/seams.h"
#include "engine/block_code.h"

namespace varnel_sim::testing {

class PluginStandIn : public Plugin {
 public:
  bool call(const std::string& code, int32_t slot, float mode, int32_t, float& result, std::string&) override {
    result = 0;
    const bool block = varnel::is_block_code(code);
    if (!complete_) {
      if (block && gathered(code)) {
        complete_ = true;
      } else if (block) {
        gather(code);
      }
    } else if (slot < 1) {
      // No slot below 1: nothing is filed, every query answers 0.
    } else if (mode == 0 && !block) {
      slots_[slot].insert(code);
    } else if (mode != 0 && block) {
      result = tally(code, slots_[slot]);
    }
    return true;
  }

 protected:
  virtual bool gathered(const std::string& block) const = 0;
  virtual void gather(const std::string& block) = 0;
  virtual float tally(const std::string& block, const std::unordered_set<std::string>& stocks) = 0;

 private:
  bool complete_ = false;
  // Hashed, as the plug-in's own slots are: bench/sim_work times the simulator beside this
  // stand-in, so its lookups must not outweigh the simulator's own work.
  std::unordered_map<int32_t, std::unordered_set<std::string>> slots_;
};

}  // namespace varnel_sim::testing
