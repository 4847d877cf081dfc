// Soak: a million calls of a rotating session through Varnel1.dll, with slots that expire.
// The module's clock is ours (its GetTickCount import is pointed at a counter the test
// moves), so lifetimes run out exactly when the session says and the run never sleeps.
//
// A session is one load: gathering over a small made-up market (market.h), then rounds,
// each moving the clock 250 ms on, filing a few stocks into one of four slots (lifetimes
// 0, 1, 2 and 4 s) and querying every block of that slot and of one other. Every answer is
// compared with a model of the slots worked out from the market's member lists (filing
// rotation and expiry), so a wrong tally anywhere in the million calls fails the run. The
// clock of one session passes 2^32 and wraps.
//
// Memory: private committed bytes sampled every 25,000 calls and after each unload; after
// the first sample (warm-up) none may exceed it by more than kMemoryAllowance.
//
//   soak.exe <path of Varnel1.dll> [calls, default 1000000]
//
// Prints the figures; exits 0 when all hold, 1 otherwise.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/plugin_host.h"
#include "tests/support/exe_dir.h"
#include "tests/support/market.h"
#include "tests/support/market_tallies.h"

using namespace varnel::testing;
using namespace varnel::e2e;

namespace {

constexpr int kSessions = 4;
constexpr long long kSampleEvery = 25000;          // calls
constexpr long long kMemoryAllowance = 256 << 10;  // bytes
constexpr DWORD kRoundMs = 250;
constexpr int kSlots = 4;
constexpr int kLifetime[kSlots + 1] = {0, 0, 1, 2, 4};  // seconds, by slot; 0: never expires

DWORD g_now = 0;
DWORD WINAPI test_tick_count() { return g_now; }

// One slot as the plug-in keeps it: its tallies (market_tallies.h) and the tick of its last
// filing. A call with a lifetime clears the slot first when more than lifetime seconds have
// passed since then (elapsed counted modulo 2^32, as a wrapping tick counter needs).
struct ModelSlot {
  explicit ModelSlot(const Market& m) : tallies(m) {}
  SlotModel tallies;
  DWORD stamp = 0;
};

struct Counts {
  long long wrong_answers = 0;
  long long expiries = 0;       // slots with entries cleared by their lifetime
  long long kept_over_gap = 0;  // slots with a lifetime reached again in time, a second or more after filing
};

class SoakSession {
 public:
  SoakSession(const Market& market, VarnelEntry entry, uint32_t seed, Counts& counts)
      : market_(market), host_(entry), random_(seed), counts_(counts) {
    for (int s = 0; s <= kSlots; ++s) slots_.emplace_back(market);
  }

  // Every block once (a stock call in between changes nothing while gathering), then the
  // first again, which completes the catalogue.
  void gather() {
    for (size_t b = 0; b < market_.blocks.size(); ++b) {
      expect(host_.call(market_.blocks[b], 1, 1, 0), 0);
      if (b == 1) expect(host_.call(market_.stocks[0], 1, 0, 0), 0);
    }
    expect(host_.call(market_.blocks.front(), 1, 1, 0), 0);
  }

  void round() {
    g_now += kRoundMs;
    const int s = 1 + static_cast<int>(random_() % kSlots);
    const size_t first = random_() % market_.selection.size();
    const size_t count = 1 + random_() % 8;
    for (size_t i = 0; i < count; ++i) {
      const uint32_t stock = market_.selection[(first + i) % market_.selection.size()];
      reach(s, kLifetime[s]);
      slots_[s].tallies.file(stock);
      slots_[s].stamp = g_now;
      expect(host_.call(market_.stocks[stock], static_cast<float>(s), 0, static_cast<float>(kLifetime[s])), 0);
    }
    query_all(s);
    query_all(1 + static_cast<int>(random_() % kSlots));
  }

  long long calls() const { return host_.calls(); }
  long long broken_calls() const { return host_.broken_calls(); }

 private:
  void query_all(int s) {
    for (size_t b = 0; b < market_.blocks.size(); ++b) {
      reach(s, kLifetime[s]);
      expect(host_.call(market_.blocks[b], static_cast<float>(s), 1, static_cast<float>(kLifetime[s])),
             slots_[s].tallies.tally(b));
    }
  }
  // What a call with this lifetime does to the slot before its own work.
  void reach(int s, int lifetime) {
    ModelSlot& slot = slots_[s];
    if (lifetime <= 0) return;
    const DWORD elapsed = g_now - slot.stamp;
    if (elapsed > static_cast<DWORD>(lifetime) * 1000) {
      if (slot.tallies.stocks_held() > 0) ++counts_.expiries;
      slot.tallies.clear();
      slot.stamp = 0;
    } else if (elapsed >= 1000 && slot.tallies.stocks_held() > 0) {
      ++counts_.kept_over_gap;
    }
  }
  void expect(float answer, int32_t want) {
    if (answer != static_cast<float>(want)) {
      if (counts_.wrong_answers < 5) {
        std::printf("wrong answer at call %lld of a load: %g, want %d\n", host_.calls(), answer, want);
      }
      ++counts_.wrong_answers;
    }
  }

  const Market& market_;
  HostCaller host_;
  std::mt19937 random_;
  Counts& counts_;
  std::vector<ModelSlot> slots_;  // by slot number; 0 unused
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <path of Varnel1.dll> [calls]\n", argv[0]);
    return 2;
  }
  const long long total_calls = argc == 3 ? std::atoll(argv[2]) : 1000000;
  if (total_calls < kSessions * kSampleEvery) {
    std::fprintf(stderr, "calls must be at least %lld\n", kSessions * kSampleEvery);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  // Small, so that a call costs little: the run is about the calls, not their size.
  const Market market = make_market(30, 60, 11);
  HostFolder folder(exe_dir());
  if (!write_market(folder, market)) {
    std::printf("cannot write the block files\n");
    return 1;
  }

  Counts counts;
  long long calls = 0, broken = 0;  // of the sessions done
  long long warm = 0, highest = 0, samples = 0;
  auto sample = [&](long long at_call, const char* when) {
    const long long now = committed_memory().now;
    if (warm == 0) {
      warm = now;
      std::printf("warm-up: PagefileUsage %lld after %lld calls\n", now, at_call);
    }
    highest = std::max(highest, now);
    ++samples;
    if (now - warm > kMemoryAllowance) std::printf("PagefileUsage %lld %s, call %lld\n", now, when, at_call);
  };
  const DWORD started = GetTickCount();
  for (int session = 0; session < kSessions; ++session) {
    {
      Plugin plugin(argv[1]);
      if (!plugin.loaded() || !redirect_import(plugin.module(), "KERNEL32.dll", "GetTickCount",
                                               reinterpret_cast<const void*>(&test_tick_count))) {
        std::printf("cannot load %s with a clock of ours (error %lu)\n", argv[1], GetLastError());
        return 1;
      }
      // The second session's clock passes 2^32 after about 4,000 rounds.
      g_now = session == 1 ? 0xFFF00000u : 1000000u * static_cast<DWORD>(session + 1);
      SoakSession s(market, plugin.entry(), 100 + static_cast<uint32_t>(session), counts);
      s.gather();
      const long long session_calls = total_calls / kSessions;
      long long next_sample = kSampleEvery;
      while (s.calls() < session_calls) {
        s.round();
        if (s.calls() >= next_sample) {
          sample(calls + s.calls(), "in a session");
          next_sample += kSampleEvery;
        }
      }
      calls += s.calls();
      broken += s.broken_calls();
    }
    sample(calls, "after an unload");
  }

  const long long growth = highest - warm;
  std::printf("%lld calls in %d loads, %lu ms; %lld expiries, %lld slots kept over a gap of a second or more\n", calls,
              kSessions, GetTickCount() - started, counts.expiries, counts.kept_over_gap);
  std::printf("PagefileUsage after warm-up %lld, highest of %lld samples %lld (+%lld bytes)\n", warm, samples, highest,
              growth);
  bool ok = true;
  if (counts.wrong_answers != 0 || broken != 0) {
    std::printf("FAIL: %lld wrong answers, %lld calls breaking the contract\n", counts.wrong_answers, broken);
    ok = false;
  }
  if (counts.expiries == 0 || counts.kept_over_gap == 0) {
    std::printf("FAIL: the session never let a slot expire, or never kept one over a gap\n");
    ok = false;
  }
  if (growth > kMemoryAllowance) {
    std::printf("FAIL: memory grew by more than %lld bytes after the warm-up\n", kMemoryAllowance);
    ok = false;
  }
  std::printf(ok ? "OK\n" : "FAILED\n");
  return ok ? 0 : 1;
}
