// Allocation failure at every point of every kind of call: the call either completes or
// leaves the engine exactly as it was, and in both cases writes one value and returns
// n - 1. Global operator new is replaced in this program only, to fail on demand, and to
// count the bytes held, so that the indexes' budgets are held against the bytes they
// truly hold at their peaks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalogue.h"
#include "engine/gather_index.h"
#include "engine/run_index.h"
#include "engine/tally_engine.h"
#include "tests/support/block_file.h"
#include "tests/support/host_folder.h"
#include "tests/support/market.h"
#include "tests/support/test_support.h"

// The replacement pairs malloc with free on purpose; the compiler cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
long g_allocations_left = -1;  // -1: never fail
long g_allocations_seen = 0;
// The bytes asked for and not yet freed, and the most of them held since it was last set.
size_t g_bytes_held = 0;
size_t g_peak_held = 0;
// Each block's size is kept in front of it, in as many bytes as malloc aligns to.
constexpr size_t kSizeRoom = 16;
}  // namespace

void* operator new(std::size_t n) {
  ++g_allocations_seen;
  if (g_allocations_left == 0) throw std::bad_alloc();
  if (g_allocations_left > 0) --g_allocations_left;
  char* block = static_cast<char*>(std::malloc(n + kSizeRoom));
  if (block == nullptr) throw std::bad_alloc();
  std::memcpy(block, &n, sizeof n);
  g_bytes_held += n;
  if (g_bytes_held > g_peak_held) g_peak_held = g_bytes_held;
  return block + kSizeRoom;
}
void* operator new[](std::size_t n) { return operator new(n); }
// Not inlined: the compiler would then see the size read in front of a block it knows,
// and take it for a read out of that block's bounds.
__attribute__((noinline)) void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kSizeRoom;
  size_t n;
  std::memcpy(&n, block, sizeof n);
  g_bytes_held -= n;
  std::free(block);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace varnel {
namespace {

using testing::fake_now;
using testing::HostRecord;
using testing::block_file_bytes;
using testing::HostFolder;

struct Call {
  const char* code;
  float slot, mode, lifetime;
  int32_t now;
};

struct Market {
  std::vector<std::pair<const char*, std::vector<std::string>>> blocks;
  std::vector<Call> calls;
};

class Replay {
 public:
  Replay(const HostFolder& dir, EnginePaths paths, bool keeps_idle = true) : engine_(paths) {
    engine_.set_run_directory(dir.path());
    engine_.set_tick_source(&testing::fake_tick);
    if (!keeps_idle) engine_.set_idle_entry_bytes(0);
  }
  // One call, with its allocation number `fail_at` failing (-1: none); the value it wrote at
  // the last bar (-1 when it wrote none). Counts the call's allocations in *allocations.
  float call(const Call& c, long fail_at = -1, int32_t* returned = nullptr, long* allocations = nullptr) {
    HostRecord r(3);
    r.set_code(c.code);
    r.set_param(1, c.slot);
    r.set_param(2, c.mode);
    r.set_param(3, c.lifetime);
    r.put_float(r.result_buffer() + 8, -1.0f);
    fake_now = c.now;
    g_allocations_seen = 0;
    g_allocations_left = fail_at;
    const int32_t n = engine_.evaluate(r.address());
    g_allocations_left = -1;
    if (allocations != nullptr) *allocations = g_allocations_seen;
    if (returned != nullptr) *returned = n;
    return r.result(2);
  }
  TallyEngine& engine() { return engine_; }

 private:
  TallyEngine engine_;
};

// For every call of the session and every allocation it makes: a fresh engine replays the
// calls before it, the call runs with that allocation failing, and then the rest of the
// session runs normally. The failed call must have completed (its value written) or
// changed nothing (0 written); either way every later call answers as in the session
// without failures, and the end state is the same. So a failure part-way through the
// index build, entry caching, filing with its counts, or a slot's switch to plain text
// can neither corrupt the state nor leave a structure that answers wrongly later.
void check_session(const Market& m, EnginePaths paths, bool keeps_idle = true) {
  HostFolder dir;
  for (const auto& [code, members] : m.blocks) dir.write_block(code, block_file_bytes(members));
  const size_t n = m.calls.size();

  // The session without failures: each call's value, the state after each call, and how
  // many allocations each call makes.
  std::vector<float> want(n);
  std::vector<EngineState> after(n);
  std::vector<long> allocations(n);
  EngineState initial;
  {
    Replay reference(dir, paths, keeps_idle);
    initial = reference.engine().state();
    for (size_t i = 0; i < n; ++i) {
      want[i] = reference.call(m.calls[i], -1, nullptr, &allocations[i]);
      after[i] = reference.engine().state();
    }
  }
  long failures_tried = 0;
  long index_builds_failed = 0;
  for (size_t i = 0; i < n; ++i) {
    const EngineState& before = i == 0 ? initial : after[i - 1];
    for (long k = 0; k < allocations[i]; ++k) {
      Replay trial(dir, paths, keeps_idle);
      for (size_t j = 0; j < i; ++j) trial.call(m.calls[j]);
      int32_t returned = 0;
      const float got = trial.call(m.calls[i], k, &returned);
      ++failures_tried;
      const std::string where = std::string(m.calls[i].code) + " (call " + std::to_string(i) + ") failing allocation " +
                                std::to_string(k);
      EXPECT_EQ(returned, 2) << where;
      const EngineState state = trial.engine().state();
      const bool completed = state == after[i] && got == want[i];
      const bool unchanged = state == before && got == 0.0f;
      ASSERT_TRUE(completed || unchanged) << where << ", wrote " << got << " (want " << want[i] << ")\n"
                                          << testing::describe_difference(state, after[i], "trial", "completed");
      // A failure while the run index is built still completes the catalogue, which then
      // answers by scan for good: the build is not tried again.
      const bool index_given_up = completed && before.catalogue.empty() && !after[i].catalogue.empty() &&
                                  paths == EnginePaths::indexed && !trial.engine().catalogue_indexed();
      if (index_given_up) ++index_builds_failed;
      // The host goes on: a call that changed nothing is made again, then the rest.
      for (size_t j = completed ? i + 1 : i; j < n; ++j) {
        ASSERT_EQ(trial.call(m.calls[j]), want[j]) << where << ", then call " << j << " " << m.calls[j].code;
      }
      if (index_given_up) {
        EXPECT_FALSE(trial.engine().catalogue_indexed()) << where << ": the index was built later";
      }
      ASSERT_EQ(trial.engine().state(), after[n - 1]) << where << "\n"
                                                      << testing::describe_difference(trial.engine().state(), after[n - 1]);
    }
  }
  EXPECT_GE(failures_tried, 10);  // the session does allocate: the test is not vacuous
  if (paths == EnginePaths::indexed) {
    EXPECT_GT(index_builds_failed, 0);  // and its index build did fail
  }
}

const Market kPlainSession = {
    {{"993001", {"S100", "S200", "S300"}}, {"993002", {"S200"}}},
    {
        {"993001", 1, 0, 0, 50}, {"S100", 1, 0, 0, 50}, {"993002", 1, 0, 0, 50}, {"993001", 1, 0, 0, 50},  // gather
        {"S200", 4, 0, 5, 50},   {"S100", 4, 0, 5, 50}, {"S300", 4, 0, 5, 50},   {"S200", 4, 0, 5, 50},   // collect
        {"S900", 2, 0, 0, 50},   {"993001", 4, 1, 5, 50}, {"993002", 6, 1, 0, 50}, {"S1", 9, 1, 0, 50},   // query, growth
    }};

// A slot that turns plain (a stock with ";"), queries the key index cannot answer, a slot
// that expires and fills again, and a stock listed in no block.
const Market kSwitchingSession = {
    {{"993001", {"S100", "S200", "AB;B"}}, {"993002", {"S200", "100"}}, {"993003", {"S100"}}},
    {
        {"993001", 1, 0, 0, 10}, {"993002", 1, 0, 0, 10}, {"993003", 1, 0, 0, 10}, {"993002", 1, 0, 0, 10},
        {"S100", 1, 0, 2, 100},  {"S200", 1, 0, 2, 100},  {"100", 1, 0, 2, 100},    {"993002", 1, 1, 2, 100},
        {"AB;B", 1, 0, 2, 200},  {"S100", 1, 0, 2, 300},  {"993001", 1, 1, 2, 300}, {"993001,S100", 1, 1, 2, 300},
        {"S9", 2, 0, 0, 300},    {"S200", 1, 0, 2, 9000}, {"S100", 1, 0, 2, 9000},  {"993001", 1, 1, 2, 9000},
    }};

// Slots of any number stored as they are filed and freed as they are cleared: slots near
// 2^24 beside small ones, a slot cleared and filed again, a new slot taking the place of a
// freed one; run with no idle entry kept too, so that entries are dropped, built again and
// their space reclaimed between the calls.
const Market kSlotStoreSession = {
    {{"993001", {"S100", "S200", "S300"}}, {"993002", {"S200", "S400"}}},
    {
        {"993001", 1, 1, 0, 10},       {"993002", 1, 1, 0, 10},       {"993001", 1, 1, 0, 10},  // gather
        {"S100", 16777216, 0, 2, 100}, {"S200", 16777216, 0, 2, 100}, {"S400", 12000000, 0, 0, 100},
        {"S300", 3, 0, 2, 100},        {"993001", 16777216, 1, 2, 200}, {"S100", 16777216, 0, 2, 9000},  // cleared, filed again
        {"S900", 12000000, 0, 0, 9000}, {"993002", 3, 1, 2, 9000},    // slot 3 cleared by a query
        {"S200", 5, 0, 2, 9000},       {"S100", 5, 0, 2, 9000},       {"S300", 16777215, 0, 0, 9000},
        {"S200", 5, 0, 2, 9000},       {"993001", 5, 1, 2, 9000},     {"993002", 12000000, 1, 0, 9000},
    }};

class AllocationFailure : public ::testing::TestWithParam<EnginePaths> {};

TEST_P(AllocationFailure, EveryCallCompletesOrChangesNothing) { check_session(kPlainSession, GetParam()); }

TEST_P(AllocationFailure, SwitchingFormsCompletesOrChangesNothing) { check_session(kSwitchingSession, GetParam()); }

TEST_P(AllocationFailure, TheSlotStoreCompletesOrChangesNothing) {
  check_session(kSlotStoreSession, GetParam());
  check_session(kSlotStoreSession, GetParam(), false);
  check_session(kSwitchingSession, GetParam(), false);
}

TEST(AllocationFailure, TheSessionEndsAsItShould) {
  HostFolder dir;
  for (const auto& [code, members] : kPlainSession.blocks) dir.write_block(code, block_file_bytes(members));
  Replay r(dir, EnginePaths::indexed);
  for (const Call& c : kPlainSession.calls) r.call(c);
  EXPECT_EQ(r.engine().slot_text(4), "993001,S100;993001,S300;993001,993002,S200;");
}

// ---- Budgets, by the bytes held ------------------------------------------------------------

// The most bytes held while f() runs, beyond those held when it began.
template <class F>
size_t peak_bytes_of(F f) {
  const size_t before = g_bytes_held;
  g_peak_held = before;
  f();
  return g_peak_held - before;
}

// A catalogue of 40 lines of `members` members each, `distinct` member codes in all, each
// padded to `length` bytes.
Text catalogue_of(int distinct, int members = 500, size_t length = 8) {
  Text catalogue;
  for (int line = 0; line < 40; ++line) {
    for (int m = 0; m < members; ++m) {
      const std::string code = std::to_string(600000 + (line * members + m) % distinct);
      catalogue += "SH" + std::string(length > code.size() + 2 ? length - code.size() - 2 : 0, '0') + code + ",";
    }
    catalogue += "=993" + std::to_string(100 + line) + "\r\n";
  }
  return catalogue;
}

// A run index build holds at most its budget at any moment, temporaries and the index it
// leaves included, whether it builds or stops short: at the smallest budget it builds in,
// a byte below it, and above it. Catalogues of many distinct runs (the runs' table and
// bytes grow as they are found), of few (the later steps' arrays decide), of one, and of
// a few long ones (the runs' bytes grow while their table does not).
TEST(Budgets, ARunIndexBuildHoldsAtMostItsBudget) {
  const struct {
    int distinct, members;
    size_t length;
  } catalogues[] = {{20000, 500, 8}, {300, 500, 8}, {1, 500, 8}, {20, 2, 3000}};
  for (const auto& k : catalogues) {
    const int distinct = k.distinct;
    const Text catalogue = catalogue_of(k.distinct, k.members, k.length);
    size_t lo = 0, hi = 64 * catalogue.size();
    while (lo + 1 < hi) {
      const size_t mid = (lo + hi) / 2;
      (RunIndex().build(catalogue, mid) == IndexBuild::built ? hi : lo) = mid;
    }
    for (const size_t budget : {hi - 1, hi, hi + 1, hi + hi / 4, 2 * hi, 64 * catalogue.size()}) {
      IndexBuild result = IndexBuild::not_tried;
      const size_t peak = peak_bytes_of([&] {
        RunIndex index;
        result = index.build(catalogue, budget);
      });
      EXPECT_EQ(result, budget < hi ? IndexBuild::over_budget : IndexBuild::built) << distinct << " " << budget;
      EXPECT_LE(peak, budget) << "distinct runs " << distinct << ", budget " << budget
                              << (budget == hi ? " (the smallest it builds in)" : "");
    }
  }
}

// The gathering index holds at most 4.5 bytes per byte of the pending text, and 288 KB (at
// its peak, while its table doubles), on a market's pending text and on pathological ones
// that make it give up, of every size.
TEST(Budgets, TheGatheringIndexHoldsAtMostItsBound) {
  const auto bound = [](size_t pending) { return pending * 9 / 2 + 288 * 1024; };
  Text market;
  size_t market_peak = peak_bytes_of([&] {
    GatherIndex index;
    for (int b = 0; b < 6000; ++b) {
      const size_t begin = market.size();
      market += "SH600000,SH600001,=993" + std::to_string(1000 + b) + "\r\n";
      index.add_line(market, begin);
    }
    EXPECT_TRUE(index.answers("9931000"));
  });
  EXPECT_LE(market_peak, bound(market.size())) << "a market's pending text of " << market.size() << " bytes";
  for (const int tokens : {1000, 10000, 50000, 100000}) {
    Text flood;  // one token of "993" and four digits over and over
    for (int i = 0; i < tokens; ++i) flood += "993" + std::to_string(1000 + i % 9000);
    flood += ",=9930001\r\n";
    bool given_up = false;
    const size_t peak = peak_bytes_of([&] {
      GatherIndex index;
      index.add_line(flood, 0);
      given_up = !index.answers("9930001");
    });
    EXPECT_TRUE(given_up) << tokens;
    EXPECT_LE(peak, bound(flood.size())) << "a pathological pending text of " << flood.size() << " bytes";
  }
}

// Once gathering completes, a catalogue holds its text, with no room kept for appending,
// and its run index: nothing of the gathering index is left.
TEST(Budgets, ACompleteCatalogueHoldsItsTextAndItsRunIndexAlone) {
  const testing::Market m = testing::make_market(300, 1000, 7);
  const size_t before = g_bytes_held;
  auto catalogue = std::make_unique<Catalogue>(EnginePaths::indexed);
  for (size_t b = 0; b < m.blocks.size(); ++b) {
    catalogue->append_line(member_text(testing::block_file_bytes(m, b)), m.blocks[b]);
  }
  catalogue->complete_gathering();
  const size_t held = g_bytes_held - before;
  ASSERT_TRUE(catalogue->indexed());
  RunIndex alone;
  ASSERT_EQ(alone.build(catalogue->text(), size_t{1} << 30), IndexBuild::built);
  // Two strings, the text and the run index's bytes of runs, each take a byte past their
  // capacity, for a terminator.
  EXPECT_LE(held, sizeof(Catalogue) + catalogue->text().size() + alone.memory() + 2)
      << "a catalogue of " << catalogue->text().size() << " bytes, its run index " << alone.memory();
}

INSTANTIATE_TEST_SUITE_P(BothPaths, AllocationFailure, ::testing::Values(EnginePaths::indexed, EnginePaths::scan_only),
                         [](const ::testing::TestParamInfo<EnginePaths>& info) {
                           return info.param == EnginePaths::indexed ? "Indexed" : "ScanOnly";
                         });

}  // namespace
}  // namespace varnel
