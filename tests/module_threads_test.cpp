// Calls of the export's body from several threads at once: every answer as if the calls
// had come one after another. Native builds also run this program's cases under
// ThreadSanitizer (module_threads_tsan), which reports any access to the engine that the
// module lock does not order.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "module/module_lifetime.h"
#include "module/module_lock.h"
#include "tests/support/block_file.h"
#include "tests/support/host_folder.h"
#include "tests/support/test_support.h"

namespace varnel {
namespace {

using testing::HostRecord;
using testing::block_file_bytes;
using testing::HostFolder;

constexpr int kBlocks = 40;
constexpr int kStocks = 400;
constexpr int kBars = 4;

std::string numbered(const char* format, int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}
std::string block_code(int b) { return numbered("993%03d", b + 1); }
std::string stock_code(int s) { return numbered("S%04d", s); }
// A fixed scatter: some stocks in no block, most in a few.
bool listed(int s, int b) { return s % 13 != 0 && (s * 7 + b * 3) % 11 < 2; }

// Per block, how many of `stocks` it lists: what a slot holding them must tally.
std::vector<int> tallies_of(const std::vector<int>& stocks) {
  std::vector<int> t(kBlocks, 0);
  for (int s : stocks) {
    for (int b = 0; b < kBlocks; ++b) t[b] += listed(s, b) ? 1 : 0;
  }
  return t;
}

// Runs body(0) ... body(n - 1) on n threads at once.
void on_threads(int n, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < n; ++t) threads.emplace_back(body, t);
  for (std::thread& th : threads) th.join();
}

// The host's memory for every thread, laid out before any thread starts (native builds
// simulate one address space, which only this thread may map into): the codes, shared, and
// per caller a record, its parameters and its result buffer, which only that caller writes.
class ThreadedHost : public ::testing::Test {
 protected:
  struct Caller {
    HostAddress record, params, buffer;
  };

  void SetUp() override {
    for (int b = 0; b < kBlocks; ++b) {
      std::vector<std::string> members;
      for (int s = 0; s < kStocks; ++s) {
        if (listed(s, b)) members.push_back(stock_code(s));
      }
      dir_.write_block(block_code(b), block_file_bytes(members));
      blocks_.push_back(memory_.alloc_text(block_code(b)));
    }
    for (int s = 0; s < kStocks; ++s) stocks_.push_back(memory_.alloc_text(stock_code(s)));
    for (int c = 0; c < 8; ++c) {
      Caller k{memory_.alloc(record::kRecordSize), memory_.alloc(12), memory_.alloc(4 * kBars)};
      memory_.put_int32(k.record + record::kBarCount, kBars);
      memory_.put_int32(k.record + record::kParam1Start, -1);
      for (int p = 1; p <= 3; ++p) {
        memory_.put_int32(k.record + record::param_field(p), static_cast<int32_t>(k.params + 4 * (p - 1)));
      }
      memory_.put_int32(k.record + record::kResultBuffer, static_cast<int32_t>(k.buffer));
      callers_.push_back(k);
    }
    ASSERT_EQ(module_init(), 1);
    engine_globals()->set_run_directory(dir_.path());
  }
  void TearDown() override { release_engine_globals(); }

  // One call by caller c; counts a wrong return value as a broken call.
  float call(int c, HostAddress code, float slot, float mode) {
    const Caller& k = callers_[c];
    memory_.put_int32(k.record + record::kSecurityCode, static_cast<int32_t>(code));
    memory_.put_float(k.params, slot);
    memory_.put_float(k.params + 4, mode);
    memory_.put_float(k.params + 8, 0.0f);
    if (call_engine(k.record) != kBars - 1) ++broken_;
    return memory_.float_at(k.buffer + 4 * (kBars - 1));
  }
  // Every block queried in `slot` by caller c; the blocks whose tally differs from `want`.
  int wrong_tallies(int c, float slot, const std::vector<int>& want) {
    int wrong = 0;
    for (int b = 0; b < kBlocks; ++b) wrong += call(c, blocks_[b], slot, 1) != static_cast<float>(want[b]) ? 1 : 0;
    return wrong;
  }
  // Caller t's own stocks: every eighth, from t.
  static std::vector<int> own_stocks(int t) {
    std::vector<int> v;
    for (int s = t; s < kStocks; s += 8) v.push_back(s);
    return v;
  }
  // Gathering from 4 threads at once, each its own quarter of the blocks, then the first
  // block again, which completes the catalogue.
  void gather() {
    on_threads(4, [&](int t) {
      for (int b = t; b < kBlocks; b += 4) call(t, blocks_[b], 1, 1);
    });
    call(0, blocks_[0], 1, 1);
  }

  HostFolder dir_;
  HostRecord memory_;
  std::vector<HostAddress> blocks_, stocks_;
  std::vector<Caller> callers_;
  std::atomic<int> broken_{0};
};

TEST_F(ThreadedHost, GatheringFromFourThreadsReadsEveryBlockOnce) {
  gather();
  ASSERT_FALSE(engine_globals()->catalogue().empty());
  // One line per block, in whatever order the threads came.
  const std::string catalogue(engine_globals()->catalogue());
  int lines = 0;
  for (size_t p = catalogue.find("\r\n"); p != std::string::npos; p = catalogue.find("\r\n", p + 2)) ++lines;
  EXPECT_EQ(lines, kBlocks);
  std::vector<int> all;
  for (int s = 0; s < kStocks; ++s) all.push_back(s);
  for (int s : all) call(0, stocks_[s], 1, 0);
  EXPECT_EQ(wrong_tallies(0, 1, tallies_of(all)), 0);
  EXPECT_EQ(broken_, 0);
}

TEST_F(ThreadedHost, CollectingAndQueryingAtOnce) {
  gather();
  // Eight threads, each collecting its own stocks into a slot of its own and querying it
  // after every pass.
  std::atomic<int> wrong{0};
  on_threads(8, [&](int t) {
    const std::vector<int> mine = own_stocks(t);
    const std::vector<int> want = tallies_of(mine);
    for (int pass = 0; pass < 5; ++pass) {
      for (int s : mine) call(t, stocks_[s], static_cast<float>(t + 1), 0);
      wrong += wrong_tallies(t, static_cast<float>(t + 1), want);
    }
  });
  EXPECT_EQ(wrong, 0);

  // All eight into one slot, each pass over when its last call returns, as a host's passes
  // are: after the last pass the slot holds every stock once, whatever order the threads
  // filed in (an entry filed in the last pass is dropped only by a later entry filed again).
  for (int pass = 0; pass < 3; ++pass) {
    on_threads(8, [&](int t) {
      for (int s : own_stocks(t)) call(t, stocks_[s], 9, 0);
    });
  }
  std::vector<int> all;
  for (int s = 0; s < kStocks; ++s) all.push_back(s);
  EXPECT_EQ(wrong_tallies(0, 9, tallies_of(all)), 0);

  // Four threads query slots that four others re-file with the same stocks: a slot filed
  // again with its own list holds the same stocks throughout.
  on_threads(8, [&](int t) {
    const int slot = t % 4 + 1;
    const std::vector<int> mine = own_stocks(slot - 1);
    for (int pass = 0; pass < 5; ++pass) {
      if (t < 4) {
        for (int s : mine) call(t, stocks_[s], static_cast<float>(slot), 0);
      } else {
        wrong += wrong_tallies(t, static_cast<float>(slot), tallies_of(mine));
      }
    }
  });
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(broken_, 0);
}

#ifndef _WIN32
TEST(ModuleLock, ALoadWithoutTheLockFailsAndLeavesNothing) {
  fail_next_module_lock();
  EXPECT_EQ(module_init(), 0);
  EXPECT_EQ(engine_globals(), nullptr);
  HostRecord r(4);
  r.set_code("993001");
  EXPECT_EQ(call_engine(r.address()), -1);
  ASSERT_EQ(module_init(), 1);  // the next load works
  release_engine_globals();
}
#endif

}  // namespace
}  // namespace varnel
