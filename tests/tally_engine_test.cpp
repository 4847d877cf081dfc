// The engine through real call records: dispatch, slot growth and expiry with a fake
// clock, gathering from block files in a temporary run directory, collecting, querying,
// and the behaviours chosen where the host's input would otherwise go wrong.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/tally_engine.h"
#include "tests/support/block_file.h"
#include "tests/support/exe_dir.h"
#include "tests/support/host_folder.h"
#include "tests/support/test_support.h"

namespace varnel {
namespace {

using testing::fake_now;
using testing::HostRecord;
using testing::block_file_bytes;
using testing::HostFolder;

struct CallResult {
  int32_t returned;
  float written;   // the last bar's value afterwards
  bool wrote;      // whether any byte of the buffer changed
};

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    engine.set_run_directory(dir.path());
    engine.set_tick_source(&testing::fake_tick);
    fake_now = 1000;
  }

  CallResult call(std::string_view code, float slot = 1, float mode = 0, float lifetime = 0, int32_t bars = 3) {
    HostRecord r(bars);
    r.set_code(code);
    r.set_param(1, slot);
    r.set_param(2, mode);
    r.set_param(3, lifetime);
    const auto before = r.buffer_bytes();
    const int32_t returned = engine.evaluate(r.address());
    EXPECT_EQ(r.faults(), 0);
    const bool wrote = r.buffer_bytes() != before;
    return {returned, bars >= 1 ? r.result(bars - 1) : 0.0f, wrote};
  }
  void collect(std::string_view stock, float slot = 1, float lifetime = 0) { call(stock, slot, 0, lifetime); }
  float query(std::string_view block, float slot = 1, float lifetime = 0) { return call(block, slot, 1, lifetime).written; }

  void block(std::string_view code, const std::vector<std::string>& members) {
    dir.write_block(code, block_file_bytes(members));
  }
  // Gathers the codes in order, then the first again, which completes the catalogue.
  void gather(const std::vector<std::string>& codes) {
    for (const std::string& c : codes) call(c);
    call(codes.front());
    ASSERT_FALSE(engine.catalogue().empty());
  }
  // One block, 993001 = {S1}, gathered and complete.
  void one_block_market() {
    block("993001", {"S1"});
    gather({"993001"});
  }
  // The two-block market of the worked examples: S100 in 993001; S200 in both.
  void worked_market() {
    block("993001", {"S100", "S200"});
    block("993002", {"S200"});
    gather({"993001", "993002"});
    ASSERT_EQ(engine.catalogue(), "S100,S200,=993001\r\nS200,=993002\r\n");
  }
  Text slot(int32_t s) { return engine.slot_text(s); }

  HostFolder dir;
  TallyEngine engine;
};

// ---- The spine: code classes, dispatch, the one write, growth, expiry --------------------

TEST(CodeClass, BlockCodesBeginWith993) {
  for (const char* c : {"993", "993001", "993ab1"}) EXPECT_TRUE(is_block_code(c)) << c;
  for (const char* c : {"99", "", "A993001", "9930"}) EXPECT_EQ(is_block_code(c), c == std::string("9930")) << c;
}

TEST_F(EngineTest, GatheringTouchesNoSlotWhateverTheParameters) {
  const CallResult r = call("S100", 7, 1, 5, 250);
  EXPECT_EQ(r.returned, 249);
  EXPECT_EQ(r.written, 0.0f);
  EXPECT_TRUE(r.wrote);
  EXPECT_EQ(engine.slot_count(), 0);
  EXPECT_TRUE(engine.pending_catalogue().empty());
}

TEST_F(EngineTest, DispatchTableOnceComplete) {
  worked_market();
  collect("S200");
  // (mode, code) -> value written; only a query for a block code counts.
  const struct {
    const char* code;
    float mode;
    float written;
  } cases[] = {
      {"S200", 1, 0},       // query mode, stock code
      {"993001", 0, 0},     // collect mode, block code
      {"993001", 1, 1},     // query mode, block code
      {"993001", -0.5f, 0},  // -0.5 truncates to mode 0
      {"993001", 2.5f, 1},   // any mode but 0 queries
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.code, 1, c.mode).written, c.written) << c.code << " mode " << c.mode;
  EXPECT_EQ(slot(1), "993001,993002,S200;");
  EXPECT_EQ(call("993002", 1, 1, 0, 1).returned, 0);  // bar count 1: bar 0, returns 0
}

TEST_F(EngineTest, SlotsGrowExactlyAndKeepTheirTexts) {
  one_block_market();
  call("S9", 3, 1);  // a stock in query mode still grows the slots
  EXPECT_EQ(engine.slot_count(), 3);
  collect("S1", 2);
  call("S1", 2, 1);
  EXPECT_EQ(engine.slot_count(), 3);
  call("S1", 5, 1);
  ASSERT_EQ(engine.slot_count(), 5);
  EXPECT_EQ(slot(2), "993001,S1;");
  EXPECT_EQ(engine.slot_stamp(2), 1000);
  EXPECT_EQ(slot(5), "");
  EXPECT_EQ(engine.slot_stamp(5), 0);
}

TEST_F(EngineTest, ParametersAreTruncatedTowardZero) {
  one_block_market();
  fake_now = 100000;
  call("S1", 2.9f, 0.7f, 10.2f);  // slot 2, collect mode, lifetime 10 s
  EXPECT_EQ(slot(2), "993001,S1;");
  fake_now = 110000;
  EXPECT_EQ(query("993001", 2, 10.9f), 1.0f);
  fake_now = 110001;
  EXPECT_EQ(query("993001", 2, 10.9f), 0.0f);
}

TEST_F(EngineTest, ExpiryClearsOnlyAfterTheLifetime) {
  one_block_market();
  const struct {
    int32_t stamp;
    int32_t now;
    float lifetime;
    bool cleared;
  } cases[] = {
      {100000, 110000, 10, false},  // exactly 10 s survives
      {100000, 110001, 10, true},   // one millisecond more clears
      {100000, 99000, 10, true},    // a tick behind the stamp is read as ~49.7 days later
      {100000, 500000000, 0, false},   // lifetime 0 never clears
      {100000, 500000000, -3, false},  // nor does a negative one
      // The counter passes 2^31: 7296 ms have passed.
      {2147480000, -2147480000, 7, true},
      {2147480000, -2147480000, 8, false},
      // ... and wraps to 0.
      {-1000, 500, 1, true},
      {-1000, -1, 1, false},
  };
  for (const auto& c : cases) {
    fake_now = c.stamp;
    collect("S1", 1);
    ASSERT_EQ(engine.slot_stamp(1), c.stamp);
    fake_now = c.now;
    call("993001", 1, 0, c.lifetime);  // a block code in collect mode: expiry only
    EXPECT_EQ(slot(1).empty(), c.cleared) << c.stamp << " " << c.now << " " << c.lifetime;
    EXPECT_EQ(engine.slot_stamp(1) == 0, c.cleared);
  }
}

int g_ticks_read = 0;
int32_t counting_tick() {
  ++g_ticks_read;
  return 5;
}

TEST_F(EngineTest, NoLifetimeMeansNoClockRead) {
  one_block_market();
  engine.set_tick_source(&counting_tick);
  g_ticks_read = 0;
  call("993001", 1, 1, 0);
  call("993001", 1, 1, -2);
  EXPECT_EQ(g_ticks_read, 0);
  call("993001", 1, 1, 1);
  EXPECT_EQ(g_ticks_read, 1);
}

// ---- Behaviours chosen where the host's input would otherwise go wrong -------------------

TEST_F(EngineTest, BarCountBelowOneWritesNothing) {
  block("993001", {"S1"});
  for (int32_t bars : {0, -5}) {
    const CallResult r = call("993001", 1, 0, 0, bars);
    EXPECT_EQ(r.returned, bars - 1);
    EXPECT_FALSE(r.wrote);
  }
  EXPECT_EQ(engine.pending_catalogue(), "S1,=993001\r\n");  // the work was done
}

TEST_F(EngineTest, RecordAddressZeroIsRefused) {
  EXPECT_EQ(engine.evaluate(0), -1);
  EXPECT_TRUE(engine.pending_catalogue().empty());
}

TEST_F(EngineTest, ResultBufferZeroWritesNothingButWorks) {
  block("993001", {"S1"});
  HostRecord r(4);
  r.set_code("993001");
  r.set_result_buffer_address(0);
  EXPECT_EQ(engine.evaluate(r.address()), 3);
  EXPECT_EQ(r.faults(), 0);
  EXPECT_EQ(engine.pending_catalogue(), "S1,=993001\r\n");
}

TEST_F(EngineTest, SlotNumbersBelowOneNameNoSlot) {
  one_block_market();
  collect("S1", 1);
  fake_now = 1000000;
  for (float s : {0.0f, -1.0f, 0.9f, -3.5f}) {
    collect("S1", s, 1);
    EXPECT_EQ(query("993001", s, 1), 0.0f);
  }
  EXPECT_EQ(engine.slot_count(), 1);
  EXPECT_EQ(slot(1), "993001,S1;");  // not expired through a slot 0 call
}

TEST_F(EngineTest, MissingParametersReadAsZero) {
  one_block_market();
  HostRecord r(2);
  r.set_code("S1");
  r.set_param(1, 1);  // parameters 2 and 3 absent: collect mode, no lifetime
  EXPECT_EQ(engine.evaluate(r.address()), 1);
  EXPECT_EQ(slot(1), "993001,S1;");
}

TEST_F(EngineTest, Parameter1AsSeriesIsReadAtTheLastBar) {
  one_block_market();
  const struct {
    const char* what;
    int32_t start;
    std::vector<float> series;    // one element a bar
    std::optional<float> mode;    // parameter 2; absent reads as collect mode
    int32_t slots;                // the slot count afterwards; the last one holds S1
  } cases[] = {  // in this order: the first grows no slot
      {"start 3 of 3 bars: no valid element, slot 0", 3, {4, 4, 4}, std::nullopt, 0},
      {"elements 2..5 valid; the last bar says 2", 2, {9, 9, 9, 9, 9, 2.5f}, 0.0f, 2},
      {"start 5 of 6 bars: the last bar alone is valid, and says 3", 5, {9, 9, 9, 9, 9, 3.0f}, 0.0f, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bars = static_cast<int32_t>(c.series.size());
    HostRecord r(bars);
    r.set_code("S1");
    r.set_param1_series(c.start, c.series);
    if (c.mode) r.set_param(2, *c.mode);
    EXPECT_EQ(engine.evaluate(r.address()), bars - 1);
    EXPECT_EQ(r.faults(), 0);
    ASSERT_EQ(engine.slot_count(), c.slots);
    if (c.slots > 0) {
      EXPECT_EQ(slot(c.slots), "993001,S1;");
    }
  }
}

// ---- Gathering the catalogue ------------------------------------------------------------

TEST_F(EngineTest, GatheringReadsEachBlockOnceAndCompletesOnARepeat) {
  block("993001", {"S100", "S200"});
  call("993001");
  EXPECT_EQ(engine.pending_catalogue(), "S100,S200,=993001\r\n");
  EXPECT_TRUE(engine.catalogue().empty());
  call("S100");  // stocks do nothing while gathering
  call("993009");  // no file: an empty member text
  EXPECT_EQ(engine.pending_catalogue(), "S100,S200,=993001\r\n=993009\r\n");
  call("993001");
  EXPECT_EQ(engine.catalogue(), engine.pending_catalogue());
  block("993003", {"S300"});
  call("993003");  // complete: never gathered again
  EXPECT_EQ(engine.catalogue(), "S100,S200,=993001\r\n=993009\r\n");
}

// An engine given no folder reads the block files from beside the program it runs in, as
// the plug-in reads them from beside its host. (Only unit_tests runs this: the program
// beside it, unit_tests_few_hashes, would share the folder.)
TEST(DefaultFolder, BlockFilesComeFromBesideTheProgram) {
  const HostFolder beside(testing::exe_dir());
  ASSERT_TRUE(beside.write_block("993001", block_file_bytes({"S1", "S2"})));
  TallyEngine engine;
  for (int call = 0; call < 2; ++call) engine.dispatch("993001", 1, 1, 0);
  EXPECT_EQ(engine.catalogue(), "S1,S2,=993001\r\n");
}

TEST_F(EngineTest, MemberTextRules) {
  const std::string z4(4, '\0');
  const struct {
    std::string bytes;
    const char* want;
  } cases[] = {
      {"HEAD" "A" + z4 + z4 + "B" + z4, "A,,B,"},  // eight zero bytes: two commas
      {"HEAD" "A" + z4 + z4 + "B", "A,,B"},
      {"HEAD" "A" + std::string(2, '\0') + "B" + z4, "A"},  // two zero bytes end it
      {"HEAD" "A" + std::string(5, '\0') + "B", "A,"},
      {"HEAD", ""},   // four bytes or fewer: no members
      {"HE", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(member_text(c.bytes), c.want);
  dir.write_block("993001", cases[0].bytes);
  dir.write_block("993002", "HE");
  call("993001");
  call("993002");
  EXPECT_EQ(engine.pending_catalogue(), "A,,B,=993001\r\n=993002\r\n");
}

TEST_F(EngineTest, CompletionIsACaseSensitiveSubstringSearch) {
  // No files for these two: on Windows both names would open the same file.
  call("993ab1");
  call("993AB1");  // not contained: gathered as a block of its own
  EXPECT_TRUE(engine.catalogue().empty());
  block("9930011", {"S2"});
  call("9930011");
  call("993001");  // the start of a longer code gathered before: completes at once
  EXPECT_EQ(engine.catalogue(), "=993ab1\r\n=993AB1\r\nS2,=9930011\r\n");
}

TEST_F(EngineTest, CompletionByAMemberText) {
  block("993001", {"S1", "993002"});
  call("993001");
  call("993002");  // listed as a member: completes without its file being read
  EXPECT_EQ(engine.catalogue(), "S1,993002,=993001\r\n");
}

TEST_F(EngineTest, CodesThatCouldLeaveTheBlockFolderAreNeverOpened) {
  // A file that "993x/../993002" or "993x\..\993002" would reach.
  block("993002", {"SECRET"});
  dir.write_block("993x", "");  // so that a folder-looking prefix exists as a file only
  const char* unsafe[] = {"993x/../993002", "993x\\..\\993002", "993:002", "993\x01", "993\xB0\x5C"};
  for (const char* code : unsafe) {
    EXPECT_FALSE(is_safe_file_name(code)) << code;
    const std::string before(engine.pending_catalogue());
    call(code);
    EXPECT_EQ(engine.pending_catalogue(), before + "=" + code + "\r\n");
  }
  EXPECT_TRUE(is_safe_file_name("993\xB0\xB1"));
  EXPECT_TRUE(is_safe_file_name("993.."));
}

#ifndef _WIN32
TEST_F(EngineTest, CodesWithHighBytesAreOrdinaryFileNames) {
  block("993\xB0\xB1", {"S1"});
  call("993\xB0\xB1");
  EXPECT_EQ(engine.pending_catalogue(), "S1,=993\xB0\xB1\r\n");
}
#endif

// ---- Collecting -------------------------------------------------------------------------

TEST_F(EngineTest, WorkedExampleOfFiling) {
  worked_market();
  collect("S200");
  EXPECT_EQ(slot(1), "993001,993002,S200;");
  collect("S100");
  EXPECT_EQ(slot(1), "993001,993002,S200;993001,S100;");
  collect("S200");
  EXPECT_EQ(slot(1), "993001,S100;993001,993002,S200;");
  fake_now = 4242;
  collect("S200");
  EXPECT_EQ(slot(1), "993001,S100;993001,993002,S200;");
  EXPECT_EQ(engine.slot_stamp(1), 4242);  // renewed though nothing changed
  collect("S900");
  EXPECT_EQ(slot(1), "993001,S100;993001,993002,S200;S900;");
  collect("s200");  // letter case matters when finding the stock
  EXPECT_EQ(slot(1), "993001,S100;993001,993002,S200;S900;s200;");
}

TEST_F(EngineTest, EntryShapes) {
  block("993001", {"A", "B", "A", "S100"});
  block("993002", {"XS100"});
  gather({"993001", "993002"});
  const struct {
    const char* stock;
    const char* entry;
  } cases[] = {
      {"A", ",993001,A;"},        // listed twice: one empty code before the block
      {"100", "993001,993002,100;"},  // the tail of longer member codes matches
      {"S100", "993001,993002,S100;"},
      {"Q", "Q;"},
  };
  for (const auto& c : cases) {
    Text entry;
    ASSERT_TRUE(build_entry_by_scan(engine.catalogue(), c.stock, entry));
    EXPECT_EQ(entry, c.entry);
  }
  collect("A", 2);
  EXPECT_EQ(slot(2), ",993001,A;");
  EXPECT_EQ(query("993001", 2), 1.0f);
}

// "Q,S2" is listed nowhere, and S2's block code reads as "Q" (the member text holds an "="
// and a line end of its own): the two stocks have one entry, which a slot holds once.
TEST_F(EngineTest, StocksWithTheSameEntryAreOneEntryInASlot) {
  block("993001", {"S2", "=Q\r\n"});
  gather({"993001"});
  collect("Q,S2", 1);
  collect("S2", 1);
  collect("S2", 2);
  EXPECT_EQ(slot(1), "Q,S2;");
  collect("S3", 1);
  collect("Q,S2", 1);
  EXPECT_EQ(slot(1), "S3;Q,S2;");
  collect("S2", 1);
  EXPECT_EQ(slot(1), "S3;Q,S2;");
  EXPECT_EQ(slot(2), "Q,S2;");
}

TEST(Filing, OutcomesOfTheWholeEntryRule) {
  const struct {
    const char* slot;
    const char* entry;
    const char* want;
  } cases[] = {
      {"", "A;", "A;"},
      {"A;B;C;", "A;", "B;C;A;"},        // rotation
      {"A;B;C;", "B;", "C;B;"},          // A, no longer collected, drops out
      {"A;B;C;", "C;", "A;B;C;"},        // already last: unchanged
      {"C;", "C;", "C;"},
      {"C;A;C;", "C;", "A;C;"},          // at the end more than once
      {"C;C;", "C;", "C;"},
      {"A;B;", "D;", "A;B;D;"},
      // Only whole entries count: "QZ;" inside "RQZ;" is another stock's entry.
      {"993001,RA;RQZ;993002,RB;", "QZ;", "993001,RA;RQZ;993002,RB;QZ;"},
      {"X,QZ;QZ;Y;", "QZ;", "Y;QZ;"},
  };
  for (const auto& c : cases) {
    Text s = c.slot;
    file_entry_by_scan(s, c.entry);
    EXPECT_EQ(s, c.want) << c.slot << " + " << c.entry;
  }
}

TEST_F(EngineTest, StocksStillCollectedKeepTheirTallies) {
  block("993001", {"RA"});
  block("993002", {"RB"});
  gather({"993001", "993002"});
  for (int pass = 0; pass < 3; ++pass) {
    for (const char* s : {"RA", "RQZ", "RB", "QZ"}) collect(s);
  }
  EXPECT_EQ(slot(1), "993001,RA;RQZ;993002,RB;QZ;");
  EXPECT_EQ(query("993001"), 1.0f);
  EXPECT_EQ(query("993002"), 1.0f);
}

// ---- Querying ---------------------------------------------------------------------------

TEST_F(EngineTest, QueryCountsEntriesNamingTheBlock) {
  block("993001", {"S100", "S200"});
  block("993002", {"S200"});
  block("993ab1", {"S300"});
  block("9930010", {"S400"});
  gather({"993001", "993002", "993ab1", "9930010"});
  for (const char* s : {"S200", "S100", "S300"}) collect(s);
  collect("S400", 2);
  EXPECT_EQ(slot(2), "9930010,S400;");
  const struct {
    const char* block;
    float slot;
    float tally;
  } cases[] = {
      {"993001", 1, 2},
      {"993002", 1, 1},
      {"993007", 1, 0},
      {"993AB1", 1, 1},  // case does not matter
      {"993001", 2, 0},  // the comma must follow the code
      {"993001", 3, 0},  // grown, never filed
  };
  for (const auto& c : cases) EXPECT_EQ(query(c.block, c.slot), c.tally) << c.block << " in slot " << c.slot;
}

TEST_F(EngineTest, QueriesNeverKeepASlotAlive) {
  one_block_market();
  fake_now = 10000;
  collect("S1", 1, 5);
  fake_now = 14000;
  EXPECT_EQ(query("993001", 1, 5), 1.0f);
  EXPECT_EQ(engine.slot_stamp(1), 10000);  // a query does not renew the stamp
  fake_now = 16000;
  EXPECT_EQ(query("993001", 1, 5), 0.0f);
  EXPECT_EQ(slot(1), "");
  EXPECT_EQ(query("993001", 1, 5), 0.0f);
}

}  // namespace
}  // namespace varnel
