// The session's collect threads run for real: a host whose run_threads starts one system
// thread per body, over a thread-safe plug-in. Built under ThreadSanitizer as well, so that
// whatever the session shares between its threads is checked for races.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fake_host.h"
#include "session/runner.h"

namespace varnel_sim {
namespace {

using namespace varnel_sim::testing;

// The fake plug-in behind one lock, as the real one keeps its state behind its own.
class LockedPlugin : public Plugin {
 public:
  LockedPlugin(std::unique_ptr<Plugin> inner, int collect_ms) : inner_(std::move(inner)), collect_ms_(collect_ms) {}
  bool call(const std::string& code, int32_t slot, float mode, int32_t lifetime, float& result,
            std::string& fault) override {
    // A collect call takes its time outside the lock, so that threads truly overlap.
    if (mode == 0 && collect_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(collect_ms_));
    std::lock_guard<std::mutex> hold(lock_);
    return inner_->call(code, slot, mode, lifetime, result, fault);
  }

 private:
  std::mutex lock_;
  std::unique_ptr<Plugin> inner_;
  int collect_ms_;
};

class ThreadedHost : public FakeHost {
 public:
  std::unique_ptr<Plugin> load_plugin(const std::string& path, int& exit_code, std::string& error) override {
    std::unique_ptr<Plugin> inner = FakeHost::load_plugin(path, exit_code, error);
    if (inner == nullptr) return nullptr;
    return std::make_unique<LockedPlugin>(std::move(inner), collect_ms);
  }
  void run_threads(int32_t n, const std::function<void(int32_t)>& body) override {
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < n; ++t) threads.emplace_back(body, t);
    for (std::thread& thread : threads) thread.join();
  }
  int collect_ms = 0;
};

// The milliseconds that the --timings line gives where `pattern` has its number.
long long timing(const std::string& line, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(pattern))) return -999999;
  return std::stoll(m[1]);
}

// 40 blocks of 30 members each, from 400 stocks; the list holds every third stock.
void lay_out_wide(FakeHost& host) {
  std::string list;
  for (int s = 0; s < 400; s += 3) list += "S" + std::to_string(s) + "\n";
  for (int b = 0; b < 40; ++b) {
    Strings members;
    for (int m = 0; m < 30; ++m) members.push_back("S" + std::to_string((b * 7 + m * 13) % 400));
    host.files[kBlocks + std::to_string(993100 + b) + ".blk"] = block_bytes(members);
  }
  host.files[kFolder + "\\stocks.txt"] = list;
}

TEST(SessionThreads, ThreadsCollectingAtOnceGiveTheOneThreadTallies) {
  FakeHost one;
  lay_out_wide(one);
  ASSERT_EQ(run(one, {"--csv", "--passes", "3"}), 0) << one.stderr_text();
  for (const char* threads : {"2", "8"}) {
    ThreadedHost many;
    lay_out_wide(many);
    ASSERT_EQ(run(many, {"--csv", "--passes", "3", "--threads", threads, "--timings"}), 0) << many.stderr_text();
    EXPECT_EQ(many.written["<stdout>"], one.written["<stdout>"]) << threads << " threads";
  }
}

// Eight threads that each wait 2 ms per collect call: the calls' wall-clock time, not the
// sum of every thread's, so the figures add up to the run's time.
TEST(SessionThreads, TimingsUnderThreadsAreWallClockTime) {
  ThreadedHost host;
  lay_out_wide(host);
  host.collect_ms = 2;
  ASSERT_EQ(run(host, {"--csv", "--passes", "2", "--threads", "8", "--timings"}), 0) << host.stderr_text();
  const std::string line = host.errors.back();
  ASSERT_NE(line.find("varnel-sim: timings: "), std::string::npos) << line;
  const long long calls = timing(line, "plug-in calls in (-?[0-9]+) ms");
  const long long own = timing(line, "the simulator's own work (-?[0-9]+) ms");
  const long long reading = timing(line, "read in (-?[0-9]+) ms"), all = timing(line, "; (-?[0-9]+) ms in all");
  EXPECT_GE(calls, 2 * 134 * 2 / 8) << line;  // at least each thread's own waits
  EXPECT_GE(own, 0) << line;
  EXPECT_LE(calls + reading, all + 1) << line;
}

// The watchdog's reading of the progress, on a thread of its own while the session's
// threads write it, as varnel-sim.exe's watchdog reads it: the progress line, every call
// under way and the security it names (a timeout of 0 makes every call under way overdue).
// Under ThreadSanitizer any unsynchronised write it can see is a failure.
class WatchedHost : public ThreadedHost {
 public:
  void session_started(Progress& p) override {
    ThreadedHost::session_started(p);
    watching_ = true;
    watcher_ = std::thread([this, &p] {
      for (uint32_t tick = 0; watching_; ++tick) {
        lines_seen += format_progress(p).empty() ? 0 : 1;
        if (const char* overdue = overdue_call(p, tick, 0); overdue != nullptr) names_length += std::strlen(overdue);
        names_length += std::strlen(p.security.load()) + std::strlen(p.phase.load());
      }
    });
  }
  void session_ended() override {
    watching_ = false;
    watcher_.join();
    ThreadedHost::session_ended();
  }
  size_t lines_seen = 0, names_length = 0;

 private:
  std::atomic<bool> watching_{false};
  std::thread watcher_;
};

TEST(SessionThreads, AWatchdogReadsTheProgressWhileTheThreadsRun) {
  WatchedHost host;
  lay_out_wide(host);
  host.collect_ms = 1;
  ASSERT_EQ(run(host, {"--csv", "--passes", "2", "--threads", "8", "--stock", "S3"}), 0) << host.stderr_text();
  ASSERT_EQ(run(host, {"--csv", "--passes", "2", "--threads", "8"}), 0) << host.stderr_text();
  EXPECT_GT(host.lines_seen, 0u);
  EXPECT_GT(host.names_length, 0u);
}

// A thread phase that ends by an exception out of run_threads (a thread that could not
// start) leaves the runner's call mode as it was before the phase: later calls are counted
// on the progress line and timed again.
TEST(SessionThreads, APhaseThatThrowsLeavesTheCallModeAsItWas) {
  struct FailingThreads : FakeHost {
    bool fail = false;
    void run_threads(int32_t n, const std::function<void(int32_t)>& body) override {
      if (fail) throw std::bad_alloc();
      FakeHost::run_threads(n, body);
    }
  } host;
  lay_out(host);
  Options options;
  options.threads = 2;
  Progress progress;
  Timings timings;
  SessionRunner runner(options, host, progress, timings);
  int exit_code = 0;
  std::string error;
  ASSERT_TRUE(runner.load("Varnel1.dll", exit_code, error));
  const std::vector<std::string> codes{"993001", "993002"};
  CodeList list;
  list.codes = {"S1", "S2"};
  const std::vector<SlotLists> slots{{1, {&list}}};
  host.fail = true;
  EXPECT_THROW(runner.gather_while(codes, [] {}, error), std::bad_alloc);  // files counted, calls not
  EXPECT_THROW(runner.run(codes, slots, error), std::bad_alloc);            // threads timed whole
  host.fail = false;
  const Timings::Clock::duration calling = timings.calling;
  options.threads = 1;
  ASSERT_TRUE(runner.run(codes, slots, error)) << error;
  EXPECT_EQ(progress.calls_done.load(), progress.calls_total.load());
  EXPECT_GT(timings.calling, calling);
}

}  // namespace
}  // namespace varnel_sim
