// The engine at the edges of its rules and of its own structures, against the literal
// model (tests/model/engine_model.h): codes that share their hash, every fixed size at its
// limit and one byte either side, lead bytes of two-byte characters where a key or a code
// begins or ends, tables at their first growth, the idle-entry cache at its bound, and a
// list filed again in the same order pass after pass, past every compaction of its slot.
//
// Every case runs on three engines beside the model (Twins): the indexes with their
// fallbacks keeping idle entries as the DLL does, the same keeping none (so that entries
// are dropped and built again between the calls), and the scans alone. After every call
// each must write what the model writes and hold what it holds.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "engine/open_table.h"
#include "engine/tally_engine.h"
#include "tests/model/engine_model.h"
#include "tests/support/block_file.h"
#include "tests/support/host_folder.h"
#include "tests/support/test_support.h"

namespace varnel {
namespace {

using model::BlockFiles;
using model::EngineModel;
using model::ModelCall;
using testing::block_file_bytes;
using testing::fake_now;
using testing::HostFolder;

class Twins {
 public:
  Twins() {
    for (int i = 0; i < 3; ++i) {
      engines_.push_back(std::make_unique<TallyEngine>(i == 2 ? EnginePaths::scan_only : EnginePaths::indexed));
      engines_.back()->set_run_directory(dir_.path());
      engines_.back()->set_tick_source(&testing::fake_tick);
    }
    engines_[1]->set_idle_entry_bytes(0);
    fake_now = 1000;
  }

  void block(const std::string& code, const std::vector<std::string>& members) { bytes(code, block_file_bytes(members)); }
  void bytes(const std::string& code, const std::string& file) {
    ASSERT_TRUE(dir_.write_block(code, file)) << testing::hex(code);
    files_[code] = file;
  }
  // The host walks its block list, then begins it again: the first code completes.
  void gather(const std::vector<std::string>& codes) {
    for (const std::string& c : codes) call(c, 1, 1);
    call(codes.front(), 1, 1);
  }
  void collect(const std::vector<std::string>& stocks, int32_t slot, int32_t lifetime = 0) {
    for (const std::string& s : stocks) call(s, slot, 0, lifetime);
  }
  void query(const std::vector<std::string>& blocks, int32_t slot) {
    for (const std::string& b : blocks) call(b, slot, 1);
  }

  // One call to the model and to each engine, at the fake clock's time; the value the
  // model writes. The first difference fails the test, with the calls that led to it.
  float call(const std::string& code, int32_t slot, int32_t mode = 0, int32_t lifetime = 0) {
    ModelCall c;
    c.code = code;
    c.param1_present = true;
    c.param1_value = static_cast<float>(slot);
    c.param2 = static_cast<float>(mode);
    c.param3 = static_cast<float>(lifetime);
    c.now = fake_now;
    const float want = model_.evaluate(c, files_).value;
    log_ += "  " + testing::hex(code) + " slot " + std::to_string(slot) + " mode " + std::to_string(mode) +
            " lifetime " + std::to_string(lifetime) + " now " + std::to_string(fake_now) + "\n";
    if (failed_) return want;
    const EngineState state = model_.state();
    for (size_t i = 0; i < engines_.size(); ++i) {
      const float got = engines_[i]->dispatch(code, slot, mode, lifetime);
      std::string diff = testing::describe_difference(engines_[i]->state(), state);
      if (got != want) diff = "wrote " + std::to_string(got) + ", model " + std::to_string(want) + "\n" + diff;
      if (diff.empty()) continue;
      static const char* const kNames[] = {"indexed", "indexed, no idle entries kept", "scan-only"};
      ADD_FAILURE() << kNames[i] << " engine and model differ after the calls\n" << log_ << diff;
      failed_ = true;
      break;
    }
    return want;
  }

  TallyEngine& indexed() { return *engines_[0]; }
  const EngineModel& model() const { return model_; }

 private:
  HostFolder dir_;
  BlockFiles files_;
  EngineModel model_;
  std::vector<std::unique_ptr<TallyEngine>> engines_;
  std::string log_;
  bool failed_ = false;
};

// "S" and then digits, `length` bytes in all, distinct for distinct n.
std::string stock(size_t length, int n) {
  std::string s = "S" + std::to_string(n);
  s.insert(1, length - s.size(), '0');
  return s;
}
// A block code of `length` bytes: "993" and digits, distinct for distinct n.
std::string block_of(size_t length, int n) { return "993" + stock(length - 2, n).substr(1); }

// ---- Codes that share their hash --------------------------------------------------------

// Pairs of codes whose hashes are equal under the shipped hash, as real markets hold them
// (two of 5,000 stock codes share a hash in about 0.3% of markets): a gathered block code
// beside one of its hash and length, two runs of over eight bytes (told apart by their
// bytes, not their packing), two stocks' entries and two block keys. Each is its own code.
TEST(Collisions, CodesOfOneHashAreToldApart) {
  const char* const pairs[][2] = {{"993028622", "993033658"}, {"SH036559", "SH141743"}, {"SH6034971", "SH6037418"}};
  for (const auto& p : pairs) ASSERT_EQ(hash_bytes(p[0]), hash_bytes(p[1])) << p[0] << " " << p[1];
  Twins t;
  t.block("993028622", {"SH036559", "SH6034971"});
  t.block("993033658", {"SH141743", "SH6037418", "SH036559"});
  t.block("993001", {"SH141743", "SH6037418"});
  const std::vector<std::string> blocks = {"993028622", "993033658", "993001"};
  for (const std::string& b : blocks) t.call(b, 1, 1);
  t.call("993033658", 1, 1);  // seen before: it completes the catalogue
  EXPECT_EQ(count_occurrences(t.model().catalogue(), "\r\n", false), 3);  // 993033658 was read
  t.collect({"SH036559", "SH141743", "SH6034971", "SH6037418"}, 1);
  t.collect({"SH6037418", "SH6034971", "SH141743", "SH036559", "SH141743"}, 2);
  t.query(blocks, 1);
  t.query(blocks, 2);
  EXPECT_EQ(t.call("993033658", 1, 1), 3.0f);
  EXPECT_EQ(t.call("993028622", 2, 1), 1.0f);
}

// ---- Fixed sizes, at the limit and one byte either side ----------------------------------

// The gathering index holds prefixes of up to 64 bytes: a code of 64 bytes is found there,
// one of 65 by the scan. Either way a code gathered before, or the start of a longer one,
// completes the catalogue on its first repeat, and no block is read twice.
TEST(Edges, TheGatheringIndexsLongestCode) {
  for (const size_t length : {63, 64, 65}) {
    SCOPED_TRACE("a block code of " + std::to_string(length) + " bytes");
    const std::string code = block_of(length, 7);
    {
      Twins t;
      t.block(code, {"S1"});
      t.block("993001", {"S2"});
      t.gather({code, "993001"});
      EXPECT_FALSE(t.model().catalogue().empty());
    }
    {
      Twins t;  // the start of a longer code gathered before
      t.block(code + "12", {"S1"});
      t.block(code, {"S2"});
      t.block("993001", {"S3"});
      for (const std::string& c : {code + "12", std::string("993001"), code}) t.call(c, 1, 1);
      EXPECT_FALSE(t.model().catalogue().empty());
      t.collect({"S1", "S2", "S3"}, 1);
      t.query({code, code + "12", "993001"}, 1);
    }
  }
}

// Runs of up to eight bytes are told apart by their packed bytes, longer ones by their
// bytes; an entry's block code of up to eight bytes is copied from the run index, a longer
// one read from the catalogue; a stock code's last eight bytes are its sort key. Codes of
// 7, 8 and 9 bytes, with their tails and extensions beside them.
TEST(Edges, RunsAndBlockCodesOfEightBytes) {
  for (const size_t length : {7, 8, 9}) {
    SCOPED_TRACE("codes of " + std::to_string(length) + " bytes");
    const std::string s = stock(length, 42);
    const std::vector<std::string> stocks = {s, s.substr(1), s.substr(2), "X" + s, s + "9", "XY" + s.substr(2)};
    const std::vector<std::string> blocks = {block_of(length, 1), block_of(length, 2), block_of(length + 1, 3)};
    Twins t;
    t.block(blocks[0], {s, "X" + s, s.substr(1)});
    t.block(blocks[1], {"XY" + s.substr(2), s + "9", s});
    t.block(blocks[2], {s.substr(2), s});
    t.gather(blocks);
    t.collect(stocks, 1);
    t.query(blocks, 1);
    t.query({block_of(length - 1, 1), blocks[0].substr(0, length - 1)}, 1);
  }
}

// A query folds the block code's letters into a buffer on the stack of 256 bytes, and a
// longer code into one of its own. Block keys of 255, 256 and 257 bytes, made where a
// member text holds "=": its line's block code is then everything from there to "\r\n".
TEST(Edges, BlockKeysOfTwoHundredAndFiftySixBytes) {
  for (const size_t length : {255, 256, 257}) {
    SCOPED_TRACE("a block key of " + std::to_string(length) + " bytes");
    const std::string key = "993" + std::string(length - 3, 'K');
    std::string lower = key;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Twins t;
    t.block("993001", {"S1", "X=" + key});
    t.block("993002", {"S1"});
    t.gather({"993001", "993002"});
    t.collect({"S1"}, 1);
    EXPECT_EQ(t.call(key, 1, 1), 1.0f);
    t.query({lower, key.substr(0, length - 1), key + "K", "993001", "993002"}, 1);
  }
}

// Every table starts with 64 cells and grows when it would be over half full: a slot of 31,
// 32 and 33 entries (its place map and key counts), as many entries and keys; then most of
// them dropped at once, so that the slot's maps give their room back.
TEST(Edges, TablesAtTheirFirstGrowth) {
  for (const int held : {31, 32, 33, 65}) {
    SCOPED_TRACE(std::to_string(held) + " entries in a slot");
    Twins t;
    std::vector<std::string> all, odd, stocks;
    for (int n = 0; n < held; ++n) {
      stocks.push_back(stock(6, n));
      all.push_back(stocks.back());
      if (n % 2 == 1) odd.push_back(stocks.back());
    }
    std::vector<std::string> blocks;
    for (int b = 0; b < held; ++b) {
      blocks.push_back(block_of(7, b));
      t.block(blocks.back(), b % 2 == 0 ? all : odd);
    }
    t.gather(blocks);
    t.collect(stocks, 1);
    t.query(blocks, 1);
    t.collect({stocks[held - 2], stocks[0], stocks[held - 1]}, 1);  // all but two dropped
    t.query(blocks, 1);
    t.collect(stocks, 1);
    t.query(blocks, 1);
  }
}

// ---- Two-byte characters where a key or a code begins or ends ---------------------------

// A lead byte 0x80-0xFF takes the byte after it: "993" right after one is no block key, a
// stock code right after one is not listed, and a member ending in one swallows the comma
// (or the "=") after it.
TEST(Edges, LeadBytesBeforeAndAfterCodes) {
  Twins t;
  // Block codes take only lead bytes that are no letters in the usual code pages, so that
  // their files' names never fold together on a case-blind file system.
  t.block("993\xB0" "993", {"S1", "S2"});
  t.block("993\xF7", {"\x81S1", "S2\xFE", "S3", "S4\xC1"});
  t.block("99301", {"S1\xB0", "\xFE" "993", "S3"});
  const std::vector<std::string> blocks = {"993\xB0" "993", "993\xF7", "99301"};
  t.gather(blocks);
  t.collect({"S1", "S2", "S3", "S4", "S1\xB0", "\x81S1", "S2\xFE", "S4\xC1"}, 1);
  EXPECT_EQ(t.call("993", 1, 1), 0.0f);  // its "993" follows a lead byte
  t.query({"993\xB0" "993", "993\xF7", "99301", "993\xF7" "99301", "993\xB0"}, 1);
}

// ---- The idle-entry cache at its bound ---------------------------------------------------

// Idle entries are kept while their bytes are within the cache's bound: with the bound at
// exactly the bytes of the idle entries (as the table counts them), a new entry drops none
// of them; one byte less drops the oldest.
TEST(Edges, IdleEntriesAtTheCachesBound) {
  const std::vector<std::string> stocks = {"S1", "S2", "S3", "S4"};
  // Files the stocks into a slot that then expires, with the cache's bound at `bound`
  // bytes (0: the DLL's), so that every entry is idle; gives their bytes.
  const auto all_idle = [&](Twins& t, size_t bound) {
    t.block("993001", {"S1", "S2", "S3", "S4", "S5"});
    t.block("993002", {"S2", "S5"});
    t.gather({"993001", "993002"});
    if (bound != 0) t.indexed().set_idle_entry_bytes(bound);
    t.collect(stocks, 1, 1);
    fake_now += 1001;
    t.call("993001", 1, 1, 1);
    EXPECT_EQ(t.indexed().entries().idle(), stocks.size());
    return t.indexed().entries().idle_bytes();
  };
  size_t idle_bytes = 0;
  {
    Twins t;
    idle_bytes = all_idle(t, 0);
  }
  for (const int margin : {-1, 0, 1}) {
    SCOPED_TRACE("a bound of the idle bytes and " + std::to_string(margin));
    Twins t;
    all_idle(t, idle_bytes + margin);
    t.collect({"S5"}, 2);  // a new entry: the idle ones are trimmed to the bound first
    EXPECT_EQ(t.indexed().entries().idle(), margin >= 0 ? stocks.size() : stocks.size() - 1);
    t.collect(stocks, 1);  // a dropped one is built again
    t.query({"993001", "993002"}, 1);
  }
}

// ---- A list filed again in the same order ------------------------------------------------

// A steady refresh files the same list in the same order into one slot, over and over: each
// stock is the slot's oldest entry again, moved to the end without a lookup, and the slot's
// sequence is compacted whenever its dropped members fill it. Lists of every length around
// the sequence's first room (16), many passes each, with another slot filed between them
// (its own list, out of order now and then) and every block queried in both after each pass.
TEST(SteadyRefresh, SameOrderPassesPastEveryCompaction) {
  for (const int listed : {1, 2, 3, 7, 8, 9, 15, 16, 17, 33}) {
    SCOPED_TRACE("a list of " + std::to_string(listed));
    Twins t;
    std::vector<std::string> list, blocks;
    for (int n = 0; n < listed + 3; ++n) list.push_back(stock(5, n));
    for (int b = 0; b < 5; ++b) {
      std::vector<std::string> members;
      for (int n = b; n < listed + 3; n += b + 1) members.push_back(list[static_cast<size_t>(n)]);
      blocks.push_back(block_of(7, b));
      t.block(blocks.back(), members);
    }
    t.gather(blocks);
    const std::vector<std::string> others(list.begin() + 1, list.end());
    list.resize(static_cast<size_t>(listed));
    for (int pass = 0; pass < 40; ++pass) {
      t.collect(list, 1, 100);
      if (pass % 3 == 0) t.collect(others, 2);
      if (pass % 7 == 6) t.collect({others[static_cast<size_t>(pass) % others.size()], list.back()}, 2);
      t.query(blocks, 1);
      t.query(blocks, 2);
      fake_now += 50;
    }
  }
}

}  // namespace
}  // namespace varnel
