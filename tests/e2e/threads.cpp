// Overlapping calls: a host that calls Varnel1.dll from several threads at once, as one
// that evaluates a formula on several threads does. Every call runs under the module's
// lock, so every answer must be what some one-after-another order of the same calls gives.
// One round is one load of the plug-in over a made-up market of 300 blocks and 3,000
// selected stocks (tests/support/market.h):
//   1. gathering from 4 threads at once, each its own quarter of the blocks, then the first
//      block again, which completes the catalogue;
//   2. 8 threads, each collecting its own 375 stocks into a slot of its own, 30 passes,
//      each pass followed by every block queried in that slot;
//   3. all 8 into one shared slot, each pass over before the next starts, as a host's
//      passes are: then the slot holds every one of the 3,000 stocks once;
//   4. 4 threads querying slots that 4 others file again with the same stocks meanwhile.
// Every tally is checked against the test's own count from the market's member lists.
// Rounds run in one process: private committed bytes after the last unload within
// kMemoryAllowance of their value after the first (warm-up) one.
//
//   threads.exe <path of Varnel1.dll> [rounds, default 3]
//
// Prints the figures; exits 0 when all hold, 1 otherwise.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/plugin_host.h"
#include "tests/support/exe_dir.h"
#include "tests/support/market.h"

using namespace varnel::testing;
using namespace varnel::e2e;

namespace {

constexpr int kCollectors = 8;
constexpr int kPasses = 30;
constexpr float kSharedSlot = 9;
constexpr long long kMemoryAllowance = 1 << 20;  // bytes

// Runs body(0) ... body(n - 1) on n threads at once and waits for them all.
void on_threads(int n, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < n; ++t) threads.emplace_back(body, t);
  for (std::thread& th : threads) th.join();
}

class Round {
 public:
  Round(const Market& m, VarnelEntry entry) : m_(m), entry_(entry) {
    std::vector<std::vector<uint32_t>> blocks_of(m.stocks.size());
    for (size_t b = 0; b < m.blocks.size(); ++b) {
      for (uint32_t s : m.members[b]) blocks_of[s].push_back(static_cast<uint32_t>(b));
    }
    blocks_of_ = std::move(blocks_of);
  }

  void run() {
    // 1. Gathering.
    on_threads(4, [&](int t) {
      HostCaller host(entry_);
      for (size_t b = static_cast<size_t>(t); b < m_.blocks.size(); b += 4) host.call(m_.blocks[b], 1, 1, 0);
      tally_calls(host);
    });
    {
      HostCaller host(entry_);
      host.call(m_.blocks[0], 1, 1, 0);
      tally_calls(host);
    }
    // 2. Own slots.
    on_threads(kCollectors, [&](int t) {
      HostCaller host(entry_);
      const std::vector<uint32_t> mine = own_stocks(t);
      const std::vector<int> want = tallies_of(mine);
      for (int pass = 0; pass < kPasses; ++pass) {
        for (uint32_t s : mine) host.call(m_.stocks[s], static_cast<float>(t + 1), 0, 0);
        check_tallies(host, static_cast<float>(t + 1), want);
      }
      tally_calls(host);
    });
    // 3. One shared slot.
    for (int pass = 0; pass < 3; ++pass) {
      on_threads(kCollectors, [&](int t) {
        HostCaller host(entry_);
        for (uint32_t s : own_stocks(t)) host.call(m_.stocks[s], kSharedSlot, 0, 0);
        tally_calls(host);
      });
    }
    {
      HostCaller host(entry_);
      check_tallies(host, kSharedSlot, tallies_of(m_.selection));
      tally_calls(host);
    }
    // 4. Queries while others collect: a slot filed again with its own stocks holds the
    // same stocks throughout.
    on_threads(8, [&](int t) {
      HostCaller host(entry_);
      const int slot = t % 4 + 1;
      const std::vector<uint32_t> mine = own_stocks(slot - 1);
      const std::vector<int> want = tallies_of(mine);
      for (int pass = 0; pass < 5; ++pass) {
        if (t < 4) {
          for (uint32_t s : mine) host.call(m_.stocks[s], static_cast<float>(slot), 0, 0);
        } else {
          check_tallies(host, static_cast<float>(slot), want);
        }
      }
      tally_calls(host);
    });
  }

  long long calls() const { return calls_; }
  long long broken_calls() const { return broken_; }
  long long wrong_tallies() const { return wrong_; }

 private:
  // Collector t's stocks: every eighth of the selection, from t.
  std::vector<uint32_t> own_stocks(int t) const {
    std::vector<uint32_t> v;
    for (size_t i = static_cast<size_t>(t); i < m_.selection.size(); i += kCollectors) v.push_back(m_.selection[i]);
    return v;
  }
  // Per block, how many of `stocks` it lists.
  std::vector<int> tallies_of(const std::vector<uint32_t>& stocks) const {
    std::vector<int> t(m_.blocks.size(), 0);
    for (uint32_t s : stocks) {
      for (uint32_t b : blocks_of_[s]) ++t[b];
    }
    return t;
  }
  void check_tallies(HostCaller& host, float slot, const std::vector<int>& want) {
    for (size_t b = 0; b < m_.blocks.size(); ++b) {
      if (host.call(m_.blocks[b], slot, 1, 0) != static_cast<float>(want[b])) ++wrong_;
    }
  }
  void tally_calls(const HostCaller& host) {
    calls_ += host.calls();
    broken_ += host.broken_calls();
  }

  const Market& m_;
  VarnelEntry entry_;
  std::vector<std::vector<uint32_t>> blocks_of_;
  std::atomic<long long> calls_{0}, broken_{0}, wrong_{0};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <path of Varnel1.dll> [rounds]\n", argv[0]);
    return 2;
  }
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 3;
  if (rounds < 2) {
    std::fprintf(stderr, "rounds must be 2 or more: the first is the warm-up\n");
    return 2;
  }
  const Market market = make_market(300, 3000, 14);
  HostFolder folder(exe_dir());
  if (!write_market(folder, market)) {
    std::fprintf(stderr, "cannot write the block files\n");
    return 1;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  bool ok = true;
  long long warm = 0;
  for (int r = 1; r <= rounds; ++r) {
    const DWORD started = GetTickCount();
    long long calls = 0, broken = 0, wrong = 0;
    {
      Plugin plugin(argv[1]);
      if (!plugin.loaded()) {
        std::printf("FAIL: cannot load %s\n", argv[1]);
        return 1;
      }
      Round round(market, plugin.entry());
      round.run();
      calls = round.calls();
      broken = round.broken_calls();
      wrong = round.wrong_tallies();
    }
    const long long committed = committed_memory().now;
    if (r == 1) warm = committed;
    std::printf("round %d: %lld calls in %lu ms, %lld broken, %lld wrong tallies; PagefileUsage %lld\n", r, calls,
                GetTickCount() - started, broken, wrong, committed);
    if (broken != 0 || wrong != 0) ok = false;
  }
  const long long growth = committed_memory().now - warm;
  std::printf("PagefileUsage grew by %lld bytes after the warm-up round\n", growth);
  if (warm == 0 || growth > kMemoryAllowance) {
    std::printf("FAIL: memory grew by more than %lld bytes (or was not measured)\n", kMemoryAllowance);
    ok = false;
  }
  std::printf(ok ? "OK\n" : "FAILED\n");
  return ok ? 0 : 1;
}
