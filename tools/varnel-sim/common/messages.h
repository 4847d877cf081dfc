// messages.h — what the run says on stderr: errors that end it, warnings (kept for the
// report and for --strict) and notes, all prefixed "varnel-sim:"; --quiet keeps warnings
// and notes off the screen but not out of the report.
#pragma once

#include <string>
#include <vector>

#include "common/seams.h"

namespace varnel_sim {

class Messages {
 public:
  Messages(Host& host, bool quiet) : host_(host), quiet_(quiet) {}

  // Says `message` and gives back `exit_code`, so that a failing step can return fail(...).
  int fail(int exit_code, const std::string& message);
  void warn(const std::string& message);
  void note(const std::string& message);
  // A count for the report and --strict, said nowhere: "3 findings" of --check.
  void count(const std::string& message) { warnings_.push_back(message); }

  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  Host& host_;
  bool quiet_;
  std::vector<std::string> warnings_;
};

}  // namespace varnel_sim
