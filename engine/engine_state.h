// engine_state.h — the engine's state as values: what a test compares between two engines
// (or an engine and the literal model), whatever form each keeps it in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/text_toolkit.h"

namespace varnel {

struct EngineState {
  Text catalogue;                     // "" while gathering
  Text pending_catalogue;
  std::vector<Text> slot_texts;       // slot k at [k - 1]
  std::vector<int32_t> slot_stamps;   // slot k at [k - 1]

  bool operator==(const EngineState& other) const;
  bool operator!=(const EngineState& other) const { return !(*this == other); }
};

// Printable ASCII as it is; other bytes, "\" and '"' as \xHH: a text as a failure message
// can show it.
std::string escape_bytes(TextView t);

// One line per difference, naming the part, the first differing byte position and the bytes
// around it hex-escaped; "" when the states are equal.
//   describe_difference(a, b, "engine", "model")
//     -> "slot 2 differs at byte 7: engine \"993001,S1;\" model \"993001,S2;\"\n"
std::string describe_difference(const EngineState& a, const EngineState& b, const char* a_name = "engine",
                                const char* b_name = "model");

}  // namespace varnel
