/*
 * Prefixes messages and hands them to host_.error_line; fail does not look at quiet_, so an error
 * is said under --quiet too.
 */
#include "common/messages.h"

namespace varnel_sim {

int Messages::fail(int exit_code, const std::string& message) {
  host_.error_line("varnel-sim: " + message);
  return exit_code;
}

void Messages::warn(const std::string& message) {
  warnings_.push_back(message);
  if (!quiet_) host_.error_line("varnel-sim: warning: " + message);
}

void Messages::note(const std::string& message) {
  if (!quiet_) host_.error_line("varnel-sim: note: " + message);
}

}  // namespace varnel_sim
