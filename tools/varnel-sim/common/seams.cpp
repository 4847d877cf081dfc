/*
 * Words the shared Progress as one line, finds a thread's call that has overrun its limit, and
 * gives the default date clock. The counters are read one by one without a lock, so a line can mix
 * values of neighbouring moments.
 */
#include "common/seams.h"

#include <cstdlib>
#include <ctime>

namespace varnel_sim {

std::string format_progress(const Progress& p) {
  std::string out = p.phase.load();
  if (p.passes.load() > 1) out += ": pass " + std::to_string(p.pass.load()) + " of " + std::to_string(p.passes.load());
  out += (p.passes.load() > 1 ? ", " : ": ") + std::to_string(p.calls_done.load()) + " of " +
         std::to_string(p.calls_total.load()) + " " + p.unit.load();
  return out;
}

const char* overdue_call(const Progress& p, uint32_t now, uint32_t timeout_ms) {
  for (int t = 0; t < Progress::kMaxThreads; ++t) {
    // Unsigned subtraction survives the tick's wrap: started at 0xFFFFFFF0, now 0x10, gives 32 ms.
    if (p.in_call[t].load() && now - p.call_started_ms[t].load() > timeout_ms) return p.thread_security[t].load();
  }
  return nullptr;
}

int64_t Host::unix_time() {
  const char* fixed = std::getenv("SOURCE_DATE_EPOCH");
  if (fixed != nullptr && *fixed != '\0') {
    char* end = nullptr;
    const long long seconds = std::strtoll(fixed, &end, 10);
    // Trailing characters ("12x") or a negative number fall through to the system clock.
    if (*end == '\0' && seconds >= 0) return seconds;
  }
  return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace varnel_sim
