// Which answers the engine's scans gave. Every scan answers exactly, only far slower than
// the index it stands in for, so no other test sees an index that stops answering: these
// count instead of timing. A plain market takes no scan at all once gathered; each odd
// input takes exactly the scan its index's contract names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/market.h"
#include "engine/tally_engine.h"
#include "tests/support/block_file.h"
#include "tests/support/host_folder.h"
#include "tests/support/test_support.h"

namespace varnel {
namespace {

using testing::block_file_bytes;
using testing::HostFolder;

// A session driven through dispatch, with block files in a temporary run directory.
class Session {
 public:
  explicit Session(EnginePaths paths) : engine(paths) { engine.set_run_directory(dir.path()); }
  void block(const std::string& code, const std::vector<std::string>& members) {
    dir.write_block(code, block_file_bytes(members));
  }
  // Both passes over the block list, in query mode: the second completes the catalogue.
  void gather(const std::vector<std::string>& codes) {
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::string& c : codes) engine.dispatch(c, 1, 1, 0);
    }
  }
  void collect(const std::string& code, int32_t slot = 1) { engine.dispatch(code, slot, 0, 0); }
  float query(const std::string& code, int32_t slot = 1) { return engine.dispatch(code, slot, 1, 0); }

  HostFolder dir;
  TallyEngine engine;
};

std::string describe(const ScanCounts& c) {
  return "contains " + std::to_string(c.contains) + ", entry " + std::to_string(c.entry) + ", filing " +
         std::to_string(c.filing) + ", count " + std::to_string(c.count);
}

// A market of the benchmarks' shape: gathering, a cold refresh, a steady one and a churned
// one with stocks never seen before.
TEST(ScanCounts, APlainMarketIsAnsweredWithoutAScan) {
  for (const EnginePaths paths : {EnginePaths::indexed, EnginePaths::scan_only}) {
    // The reference path on a smaller market: it scans for every answer.
    const testing::Market m = paths == EnginePaths::indexed ? testing::make_market(1500, 5500, 7) : testing::make_market(60, 200, 7);
    Session s(paths);
    testing::write_market(s.dir, m);
    s.gather(m.blocks);
    ASSERT_TRUE(s.engine.catalogue_indexed() == (paths == EnginePaths::indexed));
    double tallies = 0;
    for (const std::vector<uint32_t>& selection : {m.selection, m.selection, testing::churned_selection(m, 0)}) {
      for (uint32_t stock : selection) s.collect(m.stocks[stock]);
      for (const std::string& b : m.blocks) tallies += s.query(b);
    }
    EXPECT_GT(tallies, 0);
    const ScanCounts scans = s.engine.scan_counts();
    if (paths == EnginePaths::indexed) {
      EXPECT_EQ(scans.total(), 0u) << describe(scans);
    } else {
      // The reference path scans for everything, which shows that the counts count.
      EXPECT_TRUE(scans.contains > 0 && scans.entry > 0 && scans.filing > 0 && scans.count > 0) << describe(scans);
    }
  }
}

// Each odd input, on the worked market (S100 in 993001, S200 in both), after the calls
// before it; the scans counted for its last call alone.
TEST(ScanCounts, EachOddInputTakesTheScanItsContractNames) {
  const std::string long_block = "993" + std::string(62, '1');  // 65 bytes: past the gathering index
  const struct Case {
    const char* what;
    int passes;                         // over 993001 and 993002: 1 still gathering, 2 complete
    std::vector<std::string> collected; // stock codes filed into slot 1 first
    std::string code;                   // the call counted
    int32_t mode;
    ScanCounts want;
  } cases[] = {
      {"a plain block completing gathering", 1, {}, "993001", 1, {}},
      {"a plain block while gathering", 1, {}, "993003", 1, {}},
      {"a block code with \"=\" while gathering", 1, {}, "993=1", 1, {1, 0, 0, 0}},
      {"a block code past 64 bytes while gathering", 1, {}, long_block, 1, {1, 0, 0, 0}},
      {"a plain stock", 2, {}, "S200", 0, {}},
      {"a stock code with \",\"", 2, {}, "S100,S200", 0, {0, 1, 0, 0}},
      {"a stock whose entry has an inner \";\"", 2, {"S100"}, "X;S100", 0, {0, 0, 1, 0}},
      {"a plain block in a slot of entries", 2, {"S100", "S200"}, "993002", 1, {}},
      {"a block code with \",\"", 2, {"S100"}, "993001,S100", 1, {0, 0, 0, 1}},
      {"a block code with \";\"", 2, {"S100"}, "993001;", 1, {0, 0, 0, 1}},
      {"a plain block in a plain slot", 2, {"X;S100"}, "993001", 1, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    Session s(EnginePaths::indexed);
    s.block("993001", {"S100", "S200"});
    s.block("993002", {"S200"});
    for (int pass = 0; pass < c.passes; ++pass) {
      for (const char* b : {"993001", "993002"}) s.engine.dispatch(b, 1, 1, 0);
    }
    ASSERT_EQ(s.engine.catalogue().empty(), c.passes == 1) << c.what;
    for (const std::string& stock : c.collected) s.collect(stock);
    const ScanCounts before = s.engine.scan_counts();
    s.engine.dispatch(c.code, 1, c.mode, 0);
    ScanCounts got = s.engine.scan_counts();
    got.contains -= before.contains;
    got.entry -= before.entry;
    got.filing -= before.filing;
    got.count -= before.count;
    EXPECT_TRUE(got == c.want) << c.what << ": " << describe(got) << ", want " << describe(c.want);
  }
}

// A run index whose build would pass its budget is not built: the scans answer, exactly
// as the index would have, each entry built by scan once and kept.
TEST(ScanCounts, AnIndexOverItsBudgetLeavesTheScansToAnswer) {
  const testing::Market m = testing::make_market(1500, 5500, 7);  // a build of about 1 MB
  Session indexed(EnginePaths::indexed), budgeted(EnginePaths::indexed);
  budgeted.engine.set_index_budget(256 * 1024);
  for (Session* s : {&indexed, &budgeted}) {
    testing::write_market(s->dir, m);
    s->gather(m.blocks);
  }
  EXPECT_EQ(indexed.engine.catalogue_index_build(), IndexBuild::built);
  EXPECT_EQ(budgeted.engine.catalogue_index_build(), IndexBuild::over_budget);
  EXPECT_FALSE(budgeted.engine.catalogue_indexed());
  for (const std::vector<uint32_t>& selection : {m.selection, testing::churned_selection(m, 0)}) {
    for (uint32_t stock : selection) {
      indexed.collect(m.stocks[stock]);
      budgeted.collect(m.stocks[stock]);
    }
    for (const std::string& b : m.blocks) ASSERT_EQ(budgeted.query(b), indexed.query(b)) << b;
  }
  EXPECT_TRUE(budgeted.engine.state() == indexed.engine.state());
  EXPECT_EQ(budgeted.engine.scan_counts().entry, m.stocks.size());  // every stock filed, each built once
  EXPECT_EQ(indexed.engine.scan_counts().total(), 0u);
}

// The counts are the engine's, not a slot's: a slot that scanned and was then cleared (and
// so freed) still counts its scans.
TEST(ScanCounts, AClearedSlotKeepsItsCount) {
  Session s(EnginePaths::indexed);
  s.block("993001", {"S100", "X;S100"});
  s.gather({"993001"});
  testing::fake_now = 1000;
  s.engine.set_tick_source(&testing::fake_tick);
  s.engine.dispatch("X;S100", 16777216, 0, 1);  // a plain slot: filed by scan
  s.engine.dispatch("993001", 16777216, 1, 1);  // and counted by scan
  testing::fake_now = 5000;
  EXPECT_EQ(s.engine.dispatch("993001", 16777216, 1, 1), 0.0f);  // expired: cleared and freed
  EXPECT_TRUE(s.engine.state().slots.empty());
  const ScanCounts scans = s.engine.scan_counts();
  EXPECT_TRUE(scans.filing == 1 && scans.count == 1) << describe(scans);
}

}  // namespace
}  // namespace varnel
