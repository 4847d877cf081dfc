// block_file.h — one block file as the simulator read it from the Block folder.
#pragma once

#include <string>

namespace varnel_sim {

struct BlockFile {
  enum class State { kRead, kMissing, kUnreadable };
  std::string code;
  State state = State::kMissing;
  std::string reason;  // why it could not be read ("Permission denied")
  std::string bytes;   // the whole file
};

}  // namespace varnel_sim
