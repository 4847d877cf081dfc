// engine_state.h — the engine's state as values: what a test compares between two engines
// (or an engine and the literal model), whatever form each keeps it in.
//
// The slots are the slot count and the slots that hold something: a slot number up to the
// count that is not in `slots` is empty, with stamp 0. So a state stays small whatever
// slot numbers the calls used.
#pragma once

#include <cstdint>
#include <map>

#include "text/text_toolkit.h"

namespace varnel {

struct SlotState {
  Text text;
  int32_t stamp = 0;

  bool operator==(const SlotState& o) const { return text == o.text && stamp == o.stamp; }
  bool operator!=(const SlotState& o) const { return !(*this == o); }
};

struct EngineState {
  Text catalogue;  // "" while gathering
  Text pending_catalogue;
  int32_t slot_count = 0;
  std::map<int32_t, SlotState> slots;  // by number: those with a text or a stamp

  bool operator==(const EngineState& o) const {
    return catalogue == o.catalogue && pending_catalogue == o.pending_catalogue && slot_count == o.slot_count &&
           slots == o.slots;
  }
  bool operator!=(const EngineState& o) const { return !(*this == o); }
};

}  // namespace varnel
