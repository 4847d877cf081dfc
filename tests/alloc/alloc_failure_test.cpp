// Allocation failure at every point of every kind of call: the call either completes or
// leaves the engine exactly as it was, and in both cases writes one value and returns
// n - 1. Global operator new is replaced in this program only, to fail on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "engine/tally_engine.h"
#include "tests/test_support.h"

// The replacement pairs malloc with free on purpose; the compiler cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
long g_allocations_left = -1;  // -1: never fail
long g_allocations_seen = 0;
}  // namespace

void* operator new(std::size_t n) {
  ++g_allocations_seen;
  if (g_allocations_left == 0) throw std::bad_alloc();
  if (g_allocations_left > 0) --g_allocations_left;
  void* p = std::malloc(n ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace varnel {
namespace {

using testing::fake_now;
using testing::HostRecord;
using testing::RunDirectory;

bool same_state(const TallyEngine& a, const TallyEngine& b) {
  if (a.catalogue() != b.catalogue() || a.pending_catalogue() != b.pending_catalogue()) return false;
  if (a.slot_texts().member_count() != b.slot_texts().member_count()) return false;
  if (a.slot_stamps().member_count() != b.slot_stamps().member_count()) return false;
  for (int32_t i = 1; i <= a.slot_texts().member_count(); ++i) {
    if (a.slot_texts().at(i) != b.slot_texts().at(i) || a.slot_stamps().at(i) != b.slot_stamps().at(i)) return false;
  }
  return true;
}

struct Call {
  const char* code;
  float slot, mode, lifetime;
};

TEST(AllocationFailure, EveryCallCompletesOrChangesNothing) {
  RunDirectory dir;
  dir.write_block("993001", RunDirectory::block_bytes({"S100", "S200", "S300"}));
  dir.write_block("993002", RunDirectory::block_bytes({"S200"}));
  TallyEngine engine;
  engine.set_run_directory(dir.path());
  engine.set_tick_source(&testing::fake_tick);
  fake_now = 50;
  const Call session[] = {
      {"993001", 1, 0, 0}, {"S100", 1, 0, 0}, {"993002", 1, 0, 0}, {"993001", 1, 0, 0},  // gather
      {"S200", 4, 0, 5},   {"S100", 4, 0, 5}, {"S300", 4, 0, 5},   {"S200", 4, 0, 5},   // collect
      {"S900", 2, 0, 0},   {"993001", 4, 1, 5}, {"993002", 6, 1, 0}, {"S1", 9, 1, 0},   // query, growth
  };
  int failures_tried = 0;
  for (const Call& c : session) {
    HostRecord r(3);
    r.set_code(c.code);
    r.set_param(1, c.slot);
    r.set_param(2, c.mode);
    r.set_param(3, c.lifetime);
    // The call as it should go, on a copy, counting its allocations.
    TallyEngine done = engine;
    g_allocations_seen = 0;
    ASSERT_EQ(done.evaluate(r.address()), 2);
    const float want = r.result(2);
    const long allocations = g_allocations_seen;
    for (long k = 0; k < allocations; ++k) {
      TallyEngine trial = engine;
      r.put_float(r.result_buffer() + 8, -1.0f);
      g_allocations_left = k;
      const int32_t returned = trial.evaluate(r.address());
      g_allocations_left = -1;
      ++failures_tried;
      EXPECT_EQ(returned, 2) << c.code << " failing allocation " << k;
      const bool unchanged = same_state(trial, engine);
      EXPECT_TRUE(unchanged || same_state(trial, done)) << c.code << " failing allocation " << k;
      EXPECT_EQ(trial.slot_texts().member_count(), trial.slot_stamps().member_count());
      EXPECT_EQ(r.result(2), unchanged ? 0.0f : want) << c.code << " failing allocation " << k;
    }
    engine = done;
  }
  EXPECT_GE(failures_tried, 10);  // the session does allocate: the test is not vacuous
  EXPECT_EQ(engine.slot_texts().at(4), "993001,S100;993001,S300;993001,993002,S200;");
}

}  // namespace
}  // namespace varnel
