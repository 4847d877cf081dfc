// The command line: both option forms, help and version, bad values quoted, slots, file
// names dropped onto the simulator, and when it waits for a key.
#include "common/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace varnel_sim {
namespace {

// Puts the program's name in front, because parse_options takes its arguments as main does, with
// argv[0] first. `args` is a copy, so the caller's vector, printed again in failure messages,
// keeps its length.
ParseOutcome parse(std::vector<const char*> args, Options& options) {
  args.insert(args.begin(), "varnel-sim");
  return parse_options(static_cast<int>(args.size()), args.data(), options);
}

// `message` is looked for anywhere in the error text, so a row may give only the part that matters
// to it.
struct Refused {
  std::vector<const char*> args;
  std::string message;
};

TEST(Options, RefusesBadValuesWithExitCode2AndQuotesThem) {
  const std::vector<Refused> cases{
      {{"--slot", "0"}, "--slot: \"0\" is not a whole number from 1 to 2147483647"},
      {{"--slot", "2147483648"}, "--slot: \"2147483648\" is not a whole number from 1 to 2147483647"},
      {{"--stocks", "a.txt:20261225", "--stocks", "b.txt:20261224", "--diff", "20261225,20261224"},
       "--diff: slots 20261225 and 20261224 reach the plug-in as one slot, 20261224"},
      {{"--slot=2.5"}, "--slot: \"2.5\" is not a whole number"},
      {{"--bars", "-3"}, "--bars: \"-3\" is not a whole number from 1 to 1000000"},
      {{"--passes", "many"}, "--passes: \"many\" is not a whole number"},
      {{"--threads", "65"}, "--threads: \"65\" is not a whole number from 1 to 64"},
      {{"--timeout", "0"}, "--timeout: \"0\" is not a whole number from 1"},
      {{"--sort", "rank"}, "--sort: \"rank\" is none of tally, code, size, share, lift, p"},
      {{"--q", "0"}, "--q: \"0\" is not a number above 0 and at most 1"},
      {{"--q=1.5"}, "--q: \"1.5\" is not a number above 0"},
      {{"--q", "5%"}, "--q: \"5%\" is not a number"},
      {{"--stocks", "--csv"}, "\"--csv\" is an option, not a value"},
      {{"--stocks"}, "--stocks"},
      {{"--stocks", "a.txt:0"}, "\"0\" is not a whole number from 1"},
      {{"--stocks", "stocks.txt:abc"}, "--stocks stocks.txt:SLOT: \"abc\" is not a whole number from 1"},
      {{"--stocks", "C:\\lists\\a.txt:x1"}, "\"x1\" is not a whole number"},
      {{"--frobnicate"}, "--frobnicate"},
      {{"--csv", "--json"}, "--csv and --json: give one of them"},
      {{"--csv-head"}, "--csv-head goes with --csv"},
      {{"--diff", "1"}, "--diff: \"1\" is not two slot numbers A,B"},
      {{"--stocks", "a.txt", "--diff", "1,2"}, "--diff: slot 2 is given to no stock list"},
      {{"--stocks", "a", "--stocks", "b", "--diff", "2,2"}, "names the same slot twice"},
      {{"--stocks", "-", "--blocks", "-"}, "standard input (\"-\") can be read for one list only"},
      {{"--check", "--stock", "S1"}, "give one of them"},
      {{"--html", "r.html", "--check"}, "--html draws the tallies"},
      {{"--html", "r.html", "--output", "r.html"}, "--html and --output name the same file"},
  };
  for (const Refused& c : cases) {
    // A fresh Options for each row: a slot or list left by the row before could otherwise change
    // what is refused.
    Options options;
    const ParseOutcome out = parse(c.args, options);
    std::string joined;
    for (const char* a : c.args) joined += std::string(a) + " ";
    EXPECT_EQ(out.exit_code, kExitUsage) << joined;
    EXPECT_NE(out.err.find(c.message), std::string::npos) << joined << "-> " << out.err;
    // A refusal leaves the standard output text empty: the message belongs to `err` alone.
    EXPECT_TRUE(out.out.empty()) << joined;
  }
}

// The host hands a slot over as a float32 and the plug-in cuts it to its low 32 bits: a
// number from 2^24 on may arrive as its neighbour, and from 2147483584 on as 2^31, no slot.
TEST(Options, ASlotReachesThePluginAsTheHostsFloatCarriesIt) {
  // Floats have 24 significant bits, so from 2^24 they lie 2 apart: 16777219 is halfway between
  // 16777218 and 16777220 and goes to the one with the even significand, 16777220. Just below 2^31
  // they lie 128 apart: 2147483583 is 63 above 2147483520 and falls back to it, while 2147483584
  // is 64 above, a tie that goes up to 2^31, whose low 32 bits read as INT32_MIN.
  const std::vector<std::pair<int32_t, int32_t>> slots{
      {1, 1},
      {16777216, 16777216},
      {16777217, 16777216},  // halfway between two floats: to the even one
      {16777219, 16777220},
      {20261224, 20261224},
      {20261225, 20261224},
      {261225, 261225},  // a date as YYMMDD stays exact
      {2147483520, 2147483520},
      {2147483583, 2147483520},
      {2147483584, INT32_MIN},
      {2147483647, INT32_MIN},
  };
  for (const auto& [given, passed] : slots) EXPECT_EQ(as_passed(given), passed) << given;
  Options o;
  // The options keep the number as typed, 20261225, and not the 20261224 that as_passed gives for
  // it. The bare week.txt takes its slot from --slot, here the largest there is.
  ASSERT_EQ(parse({"--stocks", "today.txt:20261225", "week.txt", "--slot", "2147483647"}, o).exit_code, -1);
  EXPECT_EQ(o.stock_lists[0].slot, 20261225);
  EXPECT_EQ(o.stock_lists[1].slot, 2147483647);
  Options full;
  // a.txt takes 2147483647 and leaves b.txt no number to count on to, so the command line is
  // refused rather than the slot wrapping round.
  EXPECT_EQ(parse({"--stocks", "a.txt", "--stocks", "b.txt", "--slot", "2147483647"}, full).exit_code, kExitUsage);
}

TEST(Options, AcceptsBothFormsAndGivesEachListASlot) {
  Options o;
  const ParseOutcome out = parse({"--slot=3", "--stocks", "a.txt", "--stocks=b.txt:3", "--stocks", "C:\\lists\\c.txt",
                                  "--stocks", "-", "--timeout=5", "--sort", "code", "--top=10", "--json",
                                  "--diff=4,3", "--q", "0.1"},
                                 o);
  // An exit code of -1 means that there is nothing to stop for and the run may go on; the checks
  // below make sense only then, hence the ASSERT.
  ASSERT_EQ(out.exit_code, -1) << out.err;
  // b.txt takes slot 3 explicitly, so the others count on from 3 without it.
  std::vector<std::string> lists;
  for (const StockListArg& l : o.stock_lists) lists.push_back(l.path + "@" + std::to_string(l.slot));
  EXPECT_EQ(lists, (std::vector<std::string>{"a.txt@4", "b.txt@3", "C:\\lists\\c.txt@5", "-@6"}));
  // Slots come in the order of the lists, not sorted by number.
  EXPECT_EQ(session_slots(o), (std::vector<int32_t>{4, 3, 5, 6}));
  EXPECT_EQ(o.timeout_s, 5);
  EXPECT_EQ(o.sort, SortBy::kCode);
  EXPECT_EQ(o.top, 10);
  EXPECT_EQ(o.q_level, 0.1);
  EXPECT_EQ(o.format, Format::kJson);
  EXPECT_TRUE(o.diff);
  // The pair keeps the order given, 4 before 3. Slot 4 is a.txt's by counting alone, so --diff has
  // to be checked after the lists are numbered.
  EXPECT_EQ(o.diff_a, 4);
  EXPECT_EQ(o.diff_b, 3);

  Options defaults;
  ASSERT_EQ(parse({}, defaults).exit_code, -1);
  // With no list at all the session still has one slot, 1.
  EXPECT_EQ(session_slots(defaults), (std::vector<int32_t>{1}));
  EXPECT_EQ(defaults.timeout_s, 60);
}

std::vector<std::string> lists_of(const Options& o) {
  std::vector<std::string> lists;
  for (const StockListArg& l : o.stock_lists) lists.push_back(l.path + "@" + std::to_string(l.slot));
  return lists;
}

// Bare file names take slots as --stocks would at the same place on the command line.
TEST(Options, FileNamesAreStockListsInTheOrderGiven) {
  struct Case {
    std::vector<const char*> args;
    std::vector<std::string> lists;
    bool no_options;
  };
  // A slot given explicitly is set aside before the others are counted: a.txt comes first but gets
  // 2, as b.txt:1 holds 1. After "--" a name may begin with "-", yet the "--" itself makes
  // no_options false.
  const std::vector<Case> cases{
      {{"C:\\m\\a.txt", "C:\\m\\b.txt"}, {"C:\\m\\a.txt@1", "C:\\m\\b.txt@2"}, true},
      {{"a.txt", "--stocks", "b.txt:1", "c.txt"}, {"a.txt@2", "b.txt@1", "c.txt@3"}, false},
      {{"--slot=5", "a.txt", "--csv", "b.txt"}, {"a.txt@5", "b.txt@6"}, false},
      {{"--", "-odd.txt"}, {"-odd.txt@1"}, false},
  };
  for (const Case& c : cases) {
    Options o;
    const ParseOutcome out = parse(c.args, o);
    ASSERT_EQ(out.exit_code, -1) << c.args[0] << ": " << out.err;
    EXPECT_EQ(lists_of(o), c.lists) << c.args[0];
    EXPECT_EQ(out.no_options, c.no_options) << c.args[0];
  }
  Options none;
  EXPECT_TRUE(parse({}, none).no_options);
  // Refused, yet still Explorer's start: the window must stay to show why.
  Options refused;
  const ParseOutcome out = parse({"a.txt:0"}, refused);
  EXPECT_EQ(out.exit_code, kExitUsage);
  EXPECT_TRUE(out.no_options);
}

TEST(Options, WaitsForAKeyOnlyInAConsoleOfItsOwnStartedWithoutOptions) {
  EXPECT_TRUE(should_wait_for_key(true, true, true, true));
  // Any one fact missing: options given, a console shared with a shell, input or output
  // from a pipe or a file.
  for (int missing = 0; missing < 4; ++missing) {
    // Each round clears one of the four, so a wait needs all of them together.
    bool facts[4] = {true, true, true, true};
    facts[missing] = false;
    EXPECT_FALSE(should_wait_for_key(facts[0], facts[1], facts[2], facts[3])) << missing;
  }
}

TEST(Options, HelpAndVersionGoToStandardOutput) {
  for (const char* flag : {"-h", "--help", "/?"}) {
    Options o;
    const ParseOutcome out = parse({flag}, o);
    // A help flag counts as an option, "/?" too, so no_options is false here.
    EXPECT_FALSE(out.no_options) << flag;
    EXPECT_EQ(out.exit_code, kExitDone);
    EXPECT_NE(out.out.find("Usage: varnel-sim"), std::string::npos) << out.out;
    EXPECT_NE(out.out.find("7 the plug-in"), std::string::npos);
  }
  Options with_others;
  // Help is given even when a list name comes before the flag.
  EXPECT_NE(parse({"a.txt", "/?"}, with_others).out.find("LIST"), std::string::npos);
  Options o;
  const ParseOutcome version = parse({"--version"}, o);
  EXPECT_EQ(version.exit_code, kExitDone);
  // The text is the version and a line feed, nothing else, so a script can read it whole.
  EXPECT_EQ(version.out, std::string(kVersion) + "\n");
  EXPECT_TRUE(version.version);
}

}  // namespace
}  // namespace varnel_sim
