// The engine's indexes against the scans they stand in for, on texts made of the bytes
// that decide their rules: separators (",", ";", "=", "\r", "\n"), lead bytes of two-byte
// characters, letters of both cases and the digits of "993". Each index must give exactly
// what its scan gives, on every input; where it does not answer, it must say so.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/block_code.h"
#include "engine/catalogue.h"
#include "engine/run_index.h"
#include "engine/slot.h"
#include "tests/support/market.h"
#include "text/search_kernel.h"
#include "text/text_toolkit.h"
#include "tests/support/test_support.h"

namespace varnel {
namespace {

class Bytes {
 public:
  explicit Bytes(uint32_t seed) : rng_(seed) {}
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // A byte mostly from the few that matter, sometimes any.
  char byte(const std::string& alphabet) {
    if (pick(0, 49) == 0) return static_cast<char>(pick(1, 255));
    return alphabet[static_cast<size_t>(pick(0, static_cast<int>(alphabet.size()) - 1))];
  }
  std::string text(const std::string& alphabet, int lo, int hi) {
    std::string t;
    for (int n = pick(lo, hi); n > 0; --n) t.push_back(byte(alphabet));
    return t;
  }
  // A piece of `t` (so that searches hit), or a fresh text.
  std::string piece_or_new(const std::string& t, const std::string& alphabet, int longest) {
    if (!t.empty() && pick(0, 2) != 0) {
      const int at = pick(0, static_cast<int>(t.size()) - 1);
      return t.substr(static_cast<size_t>(at), static_cast<size_t>(pick(1, longest)));
    }
    return text(alphabet, 1, longest);
  }

 private:
  std::mt19937 rng_;
};

const std::string kCatalogueBytes = std::string("S10,,=\r\n\x81\xB0" "993aA", 14);
const std::string kSlotBytes = std::string("S10,,;\x81\xB0" "993aA=", 13);

// A member list as the gathering makes it: codes followed by ",", with odd bytes inside.
std::string members(Bytes& b) {
  std::string m;
  for (int n = b.pick(0, 6); n > 0; --n) m += b.text(kCatalogueBytes, 0, 5) + ",";
  if (b.pick(0, 4) == 0) m += b.text(kCatalogueBytes, 1, 4);  // a tail without a comma
  return m;
}

TEST(RunIndex, EntriesEqualTheCatalogueScan) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    Bytes b(seed);
    Catalogue indexed(EnginePaths::indexed);
    Text lines;
    for (int n = b.pick(1, 8); n > 0; --n) {
      const std::string m = members(b);
      // Block codes short enough to be held in place, longer ones copied, and some longer
      // than any copy.
      const std::string code = "993" + b.text(kCatalogueBytes, 0, b.pick(0, 5) == 0 ? 36 : 8);
      indexed.append_line(m, code);
      lines += m + "=" + code + "\r\n";
    }
    indexed.complete_gathering();
    ASSERT_TRUE(indexed.indexed());
    ASSERT_EQ(indexed.text(), lines);
    for (int q = 0; q < 40; ++q) {
      std::string code = b.piece_or_new(lines, kCatalogueBytes, 12);
      if (code.find(',') != std::string::npos && b.pick(0, 3) != 0) code.erase(code.find(','));
      Text want;
      build_entry_by_scan(lines, code, want);
      EXPECT_EQ(indexed.entry_for(code).text, want)
          << "seed " << seed << " code " << testing::hex(code) << " catalogue " << testing::hex(lines);
      EXPECT_EQ(indexed.entry_for(code).text, want) << "kept entry, seed " << seed;
    }
  }
}

// A build keeps to its budget: under the smallest budget it fits in, every step's check
// stops it short and nothing is kept; from that budget on it builds, and answers as the
// scan does. Catalogues of many distinct runs (the step of finding them is checked as it
// grows) and of few (the later steps' arrays decide); one of a market's shape (members of
// eight bytes, each in several blocks) builds within three times its size.
TEST(RunIndex, ABuildKeepsToItsBudget) {
  for (const int distinct : {20000, 300}) {
    Text catalogue;
    for (int line = 0; line < 40; ++line) {
      for (int m = 0; m < 500; ++m) catalogue += "SH" + std::to_string(600000 + (line * 500 + m) % distinct) + ",";
      catalogue += "=993" + std::to_string(100 + line) + "\r\n";
    }
    // The smallest budget that builds, by bisection.
    size_t lo = 0, hi = 64 * catalogue.size();
    ASSERT_EQ(RunIndex().build(catalogue, hi), IndexBuild::built);
    while (lo + 1 < hi) {
      const size_t mid = (lo + hi) / 2;
      (RunIndex().build(catalogue, mid) == IndexBuild::built ? hi : lo) = mid;
    }
    RunIndex short_of_it;
    EXPECT_EQ(short_of_it.build(catalogue, hi - 1), IndexBuild::over_budget) << distinct;
    EXPECT_FALSE(short_of_it.built());
    EXPECT_EQ(short_of_it.memory(), RunIndex().memory());
    RunIndex index;
    ASSERT_EQ(index.build(catalogue, hi), IndexBuild::built);
    if (distinct == 300) {
      EXPECT_LT(hi, 3 * catalogue.size()) << "a market's shape builds within 3x its catalogue";
    }
    std::vector<uint32_t> found;
    std::vector<BlockPart> parts;
    for (const std::string code : {"SH600007", "H600017", "7", "SH600299", "SH619999", "SH640000"}) {
      Text got, want;
      index.build_entry(catalogue, code, got, found, parts);
      build_entry_by_scan(catalogue, code, want);
      EXPECT_EQ(got, want) << code;
    }
  }
  EXPECT_EQ(RunIndex().build(std::string("A,\0B,=993001\r\n", 15), 1 << 20), IndexBuild::not_indexable);
}

// A catalogue far past a real market's (the big market: 12,000 blocks, 3M memberships,
// 27 MB) is indexed within its budget, and its entries are the scan's.
TEST(RunIndex, ACatalogueOfAnySizeIsIndexed) {
  const testing::Market m = testing::make_big_market(7);
  Catalogue c(EnginePaths::indexed);
  for (size_t b = 0; b < m.blocks.size(); ++b) c.append_line(member_text(testing::block_file_bytes(m, b)), m.blocks[b]);
  c.complete_gathering();
  ASSERT_GT(c.text().size(), size_t{16} << 20);
  ASSERT_EQ(c.index_build(), IndexBuild::built);
  EXPECT_LT(c.index_memory(), 2 * c.text().size());
  for (size_t s = 0; s < m.stocks.size(); s += m.stocks.size() / 40) {
    Text want;
    build_entry_by_scan(c.text(), m.stocks[s], want);
    EXPECT_EQ(c.entry_for(m.stocks[s]).text, want) << m.stocks[s];
  }
}

// Runs that end in the same eight bytes are told apart by the rest of their bytes, and by
// where a two-byte character starts.
TEST(RunIndex, RunsSharingTheirLastEightBytes) {
  Catalogue c(EnginePaths::indexed);
  c.append_line("AS0001234,BS0001234,S0001234,", "9931001");
  c.append_line("xAS0001234,\x81S0001234,\x81\x81S0001234,", "99310020000000000000");
  c.complete_gathering();
  ASSERT_TRUE(c.indexed());
  const struct {
    const char* code;
    const char* entry;
  } cases[] = {
      {"AS0001234", "9931001,99310020000000000000,AS0001234;"},
      {"BS0001234", "9931001,BS0001234;"},
      // A tail of five runs; "\x81S" is one character, so "S0001234" after it is no start.
      // Pieces between two occurrences on one line hold no "=": empty codes.
      {"S0001234", ",,9931001,,99310020000000000000,S0001234;"},
      {"\x81S0001234", "99310020000000000000,\x81S0001234;"},
      {"CS0001234", "CS0001234;"},
  };
  for (const auto& k : cases) {
    Text scan;
    build_entry_by_scan(c.text(), k.code, scan);
    EXPECT_EQ(scan, k.entry) << testing::hex(k.code);
    EXPECT_EQ(c.entry_for(k.code).text, k.entry) << testing::hex(k.code);
  }
}

// Every string is found again by its bytes, those added before the table grew included.
TEST(TextInterner, StringsAreFoundAgainAsTheTableGrows) {
  TextInterner set;
  EXPECT_EQ(set.intern("S100"), 0u);
  EXPECT_EQ(set.intern("S200"), 1u);
  EXPECT_EQ(set.find("S200"), 1u);
  EXPECT_EQ(set.intern("S100"), 0u);
  EXPECT_EQ(set.intern("S300"), 2u);
  for (uint32_t id = 0; id < 200; ++id) set.intern("X" + std::to_string(id));  // the table grows
  EXPECT_EQ(set.intern("S300"), 2u);
  EXPECT_EQ(set.find("X150"), 153u);
  EXPECT_EQ(set.find("S400"), kNone);
  EXPECT_EQ(set.intern("S400"), 203u);
}

// The one table under adds and erases, against a std::map: ids placed at their homes
// (dense runs, as entries made one after another give) and ids that collide (every 2^16th),
// each found, missed and erased right while the table grows and gives room back.
TEST(IdMap, AgreesWithAMapUnderAddsAndErases) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    const uint32_t stride = seed % 2 == 0 ? 1 : 65536;
    const uint32_t range = seed % 4 < 2 ? 3000 : 40;
    IdMap map;
    std::map<uint32_t, uint32_t> want;
    for (int step = 0; step < 20000; ++step) {
      const uint32_t id = (rng() % range) * stride + (seed % 3 == 0 ? 1000000 : 0);
      const uint32_t* got = map.find(id);
      const auto w = want.find(id);
      ASSERT_EQ(got != nullptr, w != want.end()) << "seed " << seed << " step " << step << " id " << id;
      if (got != nullptr) {
        ASSERT_EQ(*got, w->second) << "seed " << seed << " id " << id;
      }
      // Mostly adds while the map is small, mostly erases once it is large: it grows and
      // shrinks by turns.
      const bool grow = (step / 5000) % 2 == 0;
      if (got == nullptr && (grow || rng() % 4 == 0)) {
        map.make_room(1);
        if (step % 2 == 0) map.insert(id, static_cast<uint32_t>(step));
        else ASSERT_EQ(map.find_or_insert(id, static_cast<uint32_t>(step)), static_cast<uint32_t>(step));
        want[id] = static_cast<uint32_t>(step);
      } else if (got != nullptr && rng() % 8 == 0) {
        map.make_room(1);
        ASSERT_EQ(map.find_or_insert(id, 0), w->second);  // held: found, unchanged
      } else if (got != nullptr && (!grow || rng() % 4 == 0)) {
        map.erase(id);
        want.erase(id);
      }
      ASSERT_EQ(map.size(), want.size());
    }
    for (const auto& [id, value] : want) ASSERT_TRUE(map.find(id) != nullptr && *map.find(id) == value);
  }
}

TEST(GatherIndex, ContainsEqualsTheScanLineByLine) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    Bytes b(seed);
    Catalogue indexed(EnginePaths::indexed);
    for (int n = b.pick(1, 10); n > 0; --n) {
      indexed.append_line(members(b), std::string(kBlockCodePrefix) + b.text(kCatalogueBytes, 0, 4));
      const TextView pending = indexed.pending();
      for (int q = 0; q < 20; ++q) {
        // Gathering asks only about block codes.
        std::string code = b.piece_or_new(std::string(pending), kCatalogueBytes, 9);
        if (!is_block_code(code)) code = std::string(kBlockCodePrefix) + code;
        const bool want = kernel::find_from(pending, code, 0, false) != kernel::npos;
        ASSERT_EQ(indexed.contains(code), want)
            << "seed " << seed << " code " << testing::hex(code) << " pending " << testing::hex(pending);
      }
    }
  }
}

TEST(GatherIndex, APathologicalTextGivesTheIndexUpAndTheScanAnswers) {
  // One token of "993" and four digits over and over: every "993" starts 62 new prefixes.
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood += "993" + std::to_string(1000 + i % 9000);
  Catalogue c(EnginePaths::indexed);
  c.append_line(flood + ",", "9930001");
  c.append_line("S1,", "9930002");
  EXPECT_TRUE(c.contains("99310009931001"));
  EXPECT_TRUE(c.contains("9930002"));
  EXPECT_FALSE(c.contains("9930003"));
  EXPECT_LT(c.index_memory(), 4096u);  // given up and freed
}

// Keeps `entry` in the table under the whole entry but its ";" as the stock code (an entry
// ends with its code and ";"), or finds it kept.
uint32_t keep(EntryTable& entries, const std::string& entry) {
  const std::string code = entry.substr(0, entry.size() - 1);
  const uint32_t h = hash_bytes(code);
  const uint32_t known = entries.find(code, h);
  return known != kNone ? known : entries.add(code, h, entry, nullptr);
}

TEST(Slot, KeyCountsEqualTheSlotTextScan) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    Bytes b(seed);
    EntryTable entries;
    Slot slot;
    ScanCounts scans;
    std::vector<uint32_t> ids;
    for (int n = b.pick(1, 8); n > 0; --n) {
      std::string entry = b.text(kSlotBytes, 0, 12);
      for (char& c : entry) {
        if (c == ';') c = ',';
      }
      ids.push_back(keep(entries, entry + "S;"));
    }
    for (int filing = 0; filing < 30; ++filing) {
      const uint32_t id = ids[static_cast<size_t>(b.pick(0, static_cast<int>(ids.size()) - 1))];
      const EntryRef ref{id, entries.text(id)};
      if (b.pick(0, 19) == 0) slot.clear(entries);
      slot.prepare_filing(ref, entries, EnginePaths::indexed);
      slot.file_prepared(ref, entries, filing, scans);
      const Text text = slot.text(entries);
      for (int q = 0; q < 10; ++q) {
        std::string code = "993" + b.piece_or_new(text, kSlotBytes, 4);
        if (b.pick(0, 2) == 0) {
          for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        const int32_t want = count_occurrences(text, code + ",", true);
        ASSERT_EQ(slot.count_block(code, entries, scans), want)
            << "seed " << seed << " code " << testing::hex(code) << " slot " << testing::hex(text);
      }
    }
  }
}

TEST(Slot, AnEntryWithAnInnerSeparatorTurnsTheSlotPlainUntilCleared) {
  EntryTable entries;
  Slot slot;
  ScanCounts scans;
  auto file = [&](const std::string& e, bool clear = false) {
    const uint32_t id = keep(entries, e);
    const EntryRef ref{id, entries.text(id)};
    if (clear) slot.clear(entries);
    slot.prepare_filing(ref, entries, EnginePaths::indexed);
    slot.file_prepared(ref, entries, 1, scans);
  };
  file("993001,A;");
  file("993001,B;");
  file("993001,AB;B;");  // a stock "AB;B": its entry holds another stock's whole entry
  EXPECT_EQ(slot.text(entries), "993001,A;993001,B;993001,AB;B;");
  file("B;");  // a whole entry at the end of the plain text, once: unchanged, as the scan has it
  EXPECT_EQ(slot.text(entries), "993001,A;993001,B;993001,AB;B;");
  EXPECT_EQ(slot.count_block("993001", entries, scans), 3);
  file("993001,A;");  // rotated: everything through its occurrence dropped
  EXPECT_EQ(slot.text(entries), "993001,B;993001,AB;B;993001,A;");
  file("993001,A;", true);
  file("993001,B;");
  EXPECT_EQ(slot.text(entries), "993001,A;993001,B;");
  EXPECT_EQ(slot.count_block("993001", entries, scans), 2);
}

}  // namespace
}  // namespace varnel
