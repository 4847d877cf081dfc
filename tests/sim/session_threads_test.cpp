// The session's collect threads run for real: a host whose run_threads starts one system
// thread per body, over a thread-safe plug-in. Built under ThreadSanitizer as well, so that
// whatever the session shares between its threads is checked for races.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fake_host.h"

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

}  // namespace
}  // namespace varnel_sim
