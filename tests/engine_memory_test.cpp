// What the engine holds, in bytes: a slot costs what it holds, whatever its number, and
// gives its memory back when cleared; entries no slot holds are a cache of bounded size.
// Counted with TallyEngine::memory (the engine's own count of its buffers), so the figures
// are exact and the same on every run; the figures through the DLL are benchmarks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/market.h"
#include "tests/support/market_tallies.h"
#include "engine/tally_engine.h"
#include "tests/support/host_folder.h"
#include "tests/support/test_support.h"

namespace varnel {
namespace {

using testing::fake_now;
using testing::HostFolder;

// An engine over a made-up market, gathered, driven through dispatch with a fake clock.
class Market {
 public:
  Market(int blocks, int stocks) : market(testing::make_market(blocks, stocks, 11)) {
    testing::write_market(dir, market);
    engine.set_run_directory(dir.path());
    engine.set_tick_source(&testing::fake_tick);
    fake_now = 1000;
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::string& b : market.blocks) engine.dispatch(b, 1, 1, 0);
    }
  }
  // What the engine holds beyond the catalogue and its entries: the slots, and the
  // catalogue's indexes, which stay the same once gathered.
  size_t slot_bytes() const { return engine.memory() - engine.entries().memory() - engine.catalogue().size(); }

  testing::Market market;
  HostFolder dir;
  TallyEngine engine;
};

TEST(Memory, AnySlotNumberCostsWhatSlotOneDoes) {
  Market low(40, 300), high(40, 300);
  const size_t empty = low.slot_bytes();
  for (uint32_t s = 0; s < 3; ++s) {
    low.engine.dispatch(low.market.stocks[s], 1, 0, 0);
    high.engine.dispatch(high.market.stocks[s], 16777216, 0, 0);
  }
  for (uint32_t s = 3; s < 5; ++s) {
    low.engine.dispatch(low.market.stocks[s], 2, 0, 0);
    high.engine.dispatch(high.market.stocks[s], 12000000, 0, 0);
  }
  EXPECT_EQ(high.engine.slot_count(), 16777216);
  EXPECT_EQ(high.engine.state().slots.size(), 2u);
  EXPECT_EQ(high.slot_bytes(), low.slot_bytes());
  EXPECT_LT(low.slot_bytes() - empty, 8192u);
  for (const std::string& b : low.market.blocks) {
    EXPECT_EQ(high.engine.dispatch(b, 16777216, 1, 0), low.engine.dispatch(b, 1, 1, 0)) << b;
    EXPECT_EQ(high.engine.dispatch(b, 12000000, 1, 0), low.engine.dispatch(b, 2, 1, 0)) << b;
  }
}

TEST(Memory, AClearedSlotGivesItsMemoryBack) {
  Market m(60, 2000);
  const size_t empty = m.slot_bytes();
  for (const uint32_t s : m.market.selection) m.engine.dispatch(m.market.stocks[s], 7, 0, 5);
  const size_t filled = m.slot_bytes();
  EXPECT_GT(filled, empty + 2000 * 8);
  fake_now += 5001;
  EXPECT_EQ(m.engine.dispatch(m.market.blocks[0], 7, 1, 5), 0.0f);  // expired by the query
  EXPECT_LT(m.slot_bytes() - empty, 2048u);  // the slot store's own room for a few slots
  EXPECT_EQ(m.engine.slot_count(), 7);
  // The entries stay, idle, for the next filing: none is built again.
  EXPECT_EQ(m.engine.entries().held(), 0u);
  EXPECT_EQ(m.engine.entries().idle(), 2000u);
}

// Slots of ever new numbers, each filed and then cleared, round after round: a cleared
// slot's place in the store is taken by the next slot stored, so the store holds what a
// few slots need however many numbers a day brings.
TEST(Memory, ClearedSlotsGiveTheirPlacesToNewOnes) {
  Market m(40, 300);
  size_t after_a_tenth = 0;
  for (int round = 0; round < 2000; ++round) {
    const int32_t slot = 1000 + round * 7919;
    for (uint32_t s = 0; s < 3; ++s) m.engine.dispatch(m.market.stocks[s], slot, 0, 1);
    fake_now += 1001;
    EXPECT_EQ(m.engine.dispatch(m.market.blocks[0], slot, 1, 1), 0.0f);  // expired by the query
    if (round == 200) after_a_tenth = m.slot_bytes();
  }
  EXPECT_TRUE(m.engine.state().slots.empty());
  EXPECT_EQ(m.slot_bytes(), after_a_tenth);
}

// A day of refreshes in miniature: each round files the same stocks and one code never seen
// before; the new code leaves the slot in the next round. Entries no slot holds stay within
// the cache's bound, and entries dropped from it are built again right.
TEST(Memory, EntriesNoSlotHoldsAreACacheOfBoundedSize) {
  Market m(40, 300);
  m.engine.set_idle_entry_bytes(64 * 1024);
  // Every stock's entry built, then idle: the oldest in the cache, the first to go.
  for (const uint32_t s : m.market.selection) m.engine.dispatch(m.market.stocks[s], 2, 0, 1);
  fake_now += 1001;
  m.engine.dispatch(m.market.blocks[0], 2, 1, 1);
  ASSERT_EQ(m.engine.entries().idle(), m.market.selection.size());
  const size_t rounds = 20000;
  size_t tenth = 0;
  for (size_t round = 1; round <= rounds; ++round) {
    for (uint32_t s = 0; s < 3; ++s) m.engine.dispatch(m.market.stocks[s], 1, 0, 0);
    m.engine.dispatch("N" + std::to_string(round), 1, 0, 0);
    if (round == rounds / 10) tenth = m.engine.entries().memory();
  }
  EXPECT_EQ(m.engine.entries().held(), 5u);  // the stocks, the last new code and the one before
  EXPECT_LT(m.engine.entries().idle(), 2000u);
  EXPECT_LT(m.engine.entries().memory(), tenth + 64 * 1024);
  // Every stock of the market, filed after its entry was dropped, answers from a new one.
  for (const uint32_t s : m.market.selection) m.engine.dispatch(m.market.stocks[s], 2, 0, 0);
  EXPECT_EQ(m.engine.entries().held(), m.market.selection.size() + 2);
  testing::SlotModel model(m.market);
  for (const uint32_t s : m.market.selection) model.file(s);
  for (size_t b = 0; b < m.market.blocks.size(); ++b) {
    ASSERT_EQ(m.engine.dispatch(m.market.blocks[b], 2, 1, 0), static_cast<float>(model.tally(b))) << m.market.blocks[b];
  }
}

}  // namespace
}  // namespace varnel
