// runner.h — the session through the plug-in's export: loading it, the calls of each
// phase in the host's order, the collect threads of --threads, and the clock of --timings.
// It keeps the progress and the watchdog's view of every call up to date, and gives back
// what the plug-in answered; what the answers mean is diagnosis/'s and report/'s.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/options.h"
#include "common/seams.h"
#include "input/host_folder.h"

namespace varnel_sim {

// Where the run's time went, as wall-clock time: what the simulator waited for (the block
// files, the plug-in's calls, its loading) and, while the files were read as the plug-in
// gathered, the part of both that ran side by side. Calls made from several threads at
// once count the time from the first call's start to the last one's return.
struct Timings {
  using Clock = std::chrono::steady_clock;
  Clock::duration reading{}, loading{}, calling{}, at_once{};

  // Runs `step` and adds its time to `into`.
  template <typename Step>
  static auto timed(Clock::duration& into, Step&& step) {
    const Clock::time_point started = Clock::now();
    struct Add {
      Clock::duration& into;
      Clock::time_point started;
      ~Add() { into += Clock::now() - started; }
    } add{into, started};
    return step();
  }
};

// What the plug-in answered.
struct Answers {
  std::vector<int32_t> slots;                         // queried, in order
  std::vector<std::vector<float>> tallies;            // per slot of `slots`, per block
  std::vector<std::vector<float>> lookups;            // per --stock, per block
  std::vector<std::pair<int32_t, uint32_t>> expired;  // slot, ms since its last filing
};

class SessionRunner {
 public:
  SessionRunner(const Options& options, Host& host, Progress& progress, Timings& timings)
      : o_(options), host_(host), progress_(progress), timings_(timings) {}
  SessionRunner(const SessionRunner&) = delete;
  SessionRunner& operator=(const SessionRunner&) = delete;

  // False, with the exit code and the message, when the plug-in cannot be used.
  bool load(const std::string& path, int& exit_code, std::string& error);
  bool loaded() const { return plugin_ != nullptr; }
  // Gathers `codes` on one thread while `read_files` runs on another; the progress line
  // counts the files, and a call that crashes or hangs is named as gathering. False, with
  // `error`, when a gathering call broke the contract.
  bool gather_while(const std::vector<std::string>& codes, const std::function<void()>& read_files, std::string& error);
  // Collects every slot's lists, queries every block per slot, then looks up each --stock.
  bool run(const std::vector<std::string>& codes, const std::vector<SlotLists>& slots, std::string& error);
  void unload();

  const Answers& answers() const { return answers_; }

 private:
  bool call(const char* phase, const std::string& code, int32_t slot, float mode, int32_t lifetime, float& result,
            std::string& error, int32_t thread = 0);
  bool gather(const std::vector<std::string>& codes, std::string& error);
  bool collect_pass(const std::vector<std::string>& codes, int32_t slot, std::string& error);
  bool collect(const std::vector<SlotLists>& slots, std::string& error);
  bool query(const std::vector<std::string>& codes, const std::vector<SlotLists>& slots, std::string& error);
  bool look_up(const std::vector<std::string>& codes, const std::vector<SlotLists>& slots, std::string& error);

  // How each call counts itself: on the progress line, and on the clock of --timings.
  struct CallMode {
    bool counted = true;  // false while the files are read: the progress counts them
    bool timed = true;    // false while threads call at once: their pass is timed whole
  };
  // Puts a phase's call mode in force while it lasts, and the mode before it back however
  // the phase ends (a thread that could not start throws out of run_threads).
  class PhaseMode {
   public:
    PhaseMode(CallMode& mode, CallMode phase) : mode_(mode), before_(mode) { mode_ = phase; }
    ~PhaseMode() { mode_ = before_; }
    PhaseMode(const PhaseMode&) = delete;
    PhaseMode& operator=(const PhaseMode&) = delete;

   private:
    CallMode& mode_;
    const CallMode before_;
  };

  const Options& o_;
  Host& host_;
  Progress& progress_;
  Timings& timings_;
  std::unique_ptr<Plugin> plugin_;
  Answers answers_;
  CallMode mode_;  // set only between a phase's threads, never while they run
  std::map<int32_t, uint32_t> last_filed_ms_;  // slot -> tick of its last filing
};

}  // namespace varnel_sim
