// The whole tool over fake seams: a Host of in-memory files and a Plugin that tallies as
// the real one does for well-formed files, so the session's order, its warnings and every
// exit code can be checked without Windows.
#include "app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/names.h"
#include "diagnosis/market.h"
#include "fake_host.h"

namespace varnel_sim {
namespace {

using namespace varnel_sim::testing;

// The first list names slot 4 and the second names none, which puts it in slot 1. The expected
// calls follow the order of the options, not the slot numbers, so slot 4 comes first in every
// phase and in the CSV columns.
TEST(Tool, RunsTheHostsThreePhasesInOrderForEachSlot) {
  FakeHost host;
  lay_out(host);
  host.files["b.txt"] = "S2\n";
  ASSERT_EQ(run(host, {"--passes", "2", "--stocks", "b.txt:4", "--stocks", "b.txt", "--csv"}), 0) << host.stderr_text();
  // The log is compared whole, so an extra, missing or reordered call fails. Gathering runs once,
  // in the first list's slot. Both passes of slot 4 then end before slot 1 starts, and the queries
  // come only after all collecting is done.
  EXPECT_EQ(host.calls, (Strings{"q 993001@4", "q 993002@4", "q 993001@4",  // gathering, the first again
                                 "c S2@4", "c S2@4", "c S2@1", "c S2@1",     // each list, each pass
                                 "q 993001@4", "q 993002@4", "q 993001@1", "q 993002@1"}));
  // S2 was collected twice into each slot, yet each tally is 1: a repeated pass does not count a
  // stock again.
  EXPECT_EQ(host.written["<stdout>"], "rank,block,slot_4,slot_1\r\n1,993001,1,1\r\n1,993002,1,1\r\n");
}

// With --threads the collect passes go through the host's threads; a host whose threads
// take turns (this fake's) makes the very calls of the one-thread run.
TEST(Tool, CollectsThroughTheHostsThreadsWithTheOneThreadAnswers) {
  FakeHost one, three;
  lay_out(one);
  lay_out(three);
  ASSERT_EQ(run(one, {"--passes", "2"}), 0) << one.stderr_text();
  ASSERT_EQ(run(three, {"--passes", "2", "--threads", "3"}), 0) << three.stderr_text();
  // Comparing the exact order works only because this fake's threads take turns. Threads that
  // overlap could log their calls in another order, and then only the reports could be compared.
  EXPECT_EQ(three.calls, one.calls);
  // After the plug-in's line: the head says how the passes ran, and the rest is the same.
  const std::string& one_report = one.written["<stdout>"];
  // Cuts off the plug-in's line, so that report starts at the head and its first newline is the
  // one that ends the head.
  const std::string report = three.written["<stdout>"].substr(three.written["<stdout>"].find('\n') + 1);
  EXPECT_EQ(report.substr(0, report.find('\n')), "2 block codes, 3 stock codes, slot 1, 2 collect passes from 3 threads, 1 bar per call");
  // Both sides start at the newline that ends the head. For the one-thread report that is the
  // second newline, hence the nested find; the heads themselves differ and are left out.
  EXPECT_EQ(report.substr(report.find('\n')), one_report.substr(one_report.find('\n', one_report.find('\n') + 1)));
}

// blocks.txt names three blocks and 993003 has no file, yet the count reaches 3 of 3: a missing
// file is counted as dealt with, so the display does not stop short.
TEST(Tool, ProgressCountsTheFilesReadAndThenTheCalls) {
  FakeHost host;
  lay_out(host);
  ASSERT_EQ(run(host, {"--blocks", "blocks.txt", "--passes", "3"}), 0) << host.stderr_text();
  EXPECT_EQ(host.progress_lines[0], "reading block files: 1 of 3 files");
  EXPECT_EQ(host.progress_lines[2], "reading block files: 3 of 3 files");
  EXPECT_EQ(host.progress, nullptr);  // the display lets go of it when the run ends
  // The formatter is checked on a hand-filled Progress: its numbers are shown as they stand, with
  // the pass counted from 1, and need not agree with the run above.
  Progress p;
  p.phase = "collecting";
  p.passes = 3, p.pass = 2, p.calls_done = 7, p.calls_total = 16;
  EXPECT_EQ(format_progress(p), "collecting: pass 2 of 3, 7 of 16 calls");
}

TEST(Tool, WarnsOnceAKindAndStrictTurnsWarningsIntoExit1) {
  FakeHost host;
  lay_out(host);
  host.files["mine.txt"] = "\xEF\xBB\xBF" "S1\nS2\ns1\nS9\nS2\n";
  host.files[kBlocks + "993004.blk"] = std::string("\x01\0\0\0", 4);
  host.files["blocks.txt"] += "993004\n993005\n";
  host.unreadable.insert(kBlocks + "993005.blk");
  EXPECT_EQ(run(host, {"--blocks", "blocks.txt", "--stocks", "mine.txt"}), 0);
  EXPECT_EQ(host.stderr_text(),
            "varnel-sim: warning: mine.txt (UTF-8 with byte-order mark, read into Latin-1): 5 lines, 4 codes; "
            "1 duplicate filed once (line 5)\n"
            "varnel-sim: warning: 1 block has no file in C:\\host\\data\\b$\\Block: \"993003\"; such a block tallies 0\n"
            "varnel-sim: warning: 1 block file cannot be read: \"993005\" (Permission denied); such a block tallies 0\n"
            "varnel-sim: warning: 1 block file lists no members: \"993004\"\n"
            "varnel-sim: warning: mine.txt: 2 stocks are listed in no block: \"s1\", \"S9\"; 1 of them would match if "
            "its letter case differed\n");
  EXPECT_NE(host.written["<stdout>"].find("5 block codes"), std::string::npos);  // 993005 unreadable: still a block

  FakeHost stray;
  lay_out(stray);
  stray.files[kBlocks + "Harbours.blk"] = block_bytes({"S1"});
  EXPECT_EQ(run(stray, {}), 0);
  EXPECT_NE(stray.stderr_text().find(
                "varnel-sim: warning: 1 file in C:\\host\\data\\b$\\Block is named as no block code (no 993 at the "
                "start), so the host never asks for it: \"Harbours.blk\"\n"),
            std::string::npos)
      << stray.stderr_text();

  FakeHost strict;
  lay_out(strict);
  strict.files[kFolder + "\\stocks.txt"] += "S9\r\n";
  EXPECT_EQ(run(strict, {"--strict", "--quiet"}), 1);
  EXPECT_TRUE(strict.errors.empty());
  FakeHost clean;
  lay_out(clean);
  clean.files[kFolder + "\\stocks.txt"] = "S1\r\nS2\r\n";  // S3 is only the end of XS3: a warning
  EXPECT_EQ(run(clean, {"--strict"}), 0) << clean.stderr_text();

  // A slot that outlived its lifetime before the query is said to have expired: every
  // tally of it is 0, so --strict fails.
  FakeHost late, in_time;
  for (FakeHost* h : {&late, &in_time}) {
    lay_out(*h);
    h->files[kFolder + "\\stocks.txt"] = "S1\r\nS2\r\n";
  }
  EXPECT_EQ(run(late, {"--lifetime", "1", "--pause-ms", "2500", "--csv", "--strict"}), 1);
  EXPECT_NE(late.stderr_text().find("warning: slot 1 expired before it was queried: its last stock was filed 2500 ms "
                                    "earlier, longer than its lifetime of 1 second"),
            std::string::npos)
      << late.stderr_text();
  EXPECT_EQ(run(in_time, {"--lifetime", "3", "--pause-ms", "2500", "--csv", "--strict"}), 0);
  EXPECT_EQ(in_time.stderr_text().find("expired"), std::string::npos) << in_time.stderr_text();

  // Lists that can only give zeros are said so, each once.
  FakeHost zeros;
  lay_out(zeros);
  zeros.files["empty.txt"] = "\r\n";
  zeros.files["far.txt"] = "S9\nS8\n";
  EXPECT_EQ(run(zeros, {"--stocks", "empty.txt", "--stocks", "far.txt", "--strict"}), 1);
  const std::string said = zeros.stderr_text();
  EXPECT_NE(said.find("warning: empty.txt gives no stock code"), std::string::npos) << said;
  EXPECT_NE(said.find("warning: no stock of far.txt is listed in any block"), std::string::npos) << said;
}

struct FailureCase {
  const char* name;
  std::vector<const char*> args;
  int exit_code;
  std::string message;  // in the last line said
  void (*prepare)(FakeHost&);
};

// Runs each case on lay_out's market: it fails with its exit code and message and writes no
// report; one failed `before_session` has called nothing.
void expect_failures(const std::vector<FailureCase>& cases, bool before_session) {
  for (const FailureCase& c : cases) {
    FakeHost host;
    lay_out(host);
    if (c.prepare != nullptr) c.prepare(host);
    EXPECT_EQ(run(host, c.args), c.exit_code) << c.name;
    ASSERT_FALSE(host.errors.empty()) << c.name;
    EXPECT_NE(host.errors.back().find(c.message), std::string::npos) << c.name << ": " << host.errors.back();
    EXPECT_TRUE(host.written.empty()) << c.name;
    if (before_session) {
      EXPECT_TRUE(host.calls.empty()) << c.name;
    }
  }
}

TEST(Tool, GivesEachFailureItsOwnExitCode) {
  expect_failures({
      {"missing list", {"--stocks", "gone.txt"}, 3, "cannot read the stock list gone.txt: no such file", nullptr},
      {"unreadable list", {"--stocks", "locked.txt"}, 3, "cannot read the stock list locked.txt: Permission denied",
       [](FakeHost& h) { h.unreadable.insert("locked.txt"); }},
      {"no block codes", {"--blocks", "s.txt"}, 3, "no block codes (codes beginning with 993) in s.txt",
       [](FakeHost& h) { h.files["s.txt"] = "S1\n"; }},
      {"no block files", {}, 3, "no block files (993*.blk) in C:\\host\\data\\b$\\Block",
       [](FakeHost& h) { h.files.erase(kBlocks + "993001.blk"), h.files.erase(kBlocks + "993002.blk"); }},
      {"plug-in not loadable", {}, 4, "cannot load it", [](FakeHost& h) { h.load_error = "cannot load it"; }},
      {"contract broken", {}, 5, "the plug-in returned 7, expected 0 (collecting, security \"S2\")",
       [](FakeHost& h) { h.fail_on = "S2"; }},
      {"out of memory", {}, 6, "out of memory", [](FakeHost& h) { h.throw_on = "993002"; }},
      {"full disk", {"--output", "t.csv"}, 3, "cannot write the report to t.csv: No space left on device",
       [](FakeHost& h) { h.disk_full = true; }},
      {"output onto the stock list", {"--output", "C:\\host\\stocks.txt"}, 2,
       "--output C:\\host\\stocks.txt is C:\\host\\stocks.txt, which this run reads", nullptr},
      {"output onto a list given", {"--stocks", "s.txt", "--output", "s.txt"}, 2, "which this run reads",
       [](FakeHost& h) { h.files["s.txt"] = "S1\n"; }},
      {"output onto the plug-in", {"--output", "C:\\host\\Varnel1.dll"}, 2, "which this run reads", nullptr},
      {"output onto a folder", {"--output", "data"}, 2, "--output data is a folder; name a file",
       [](FakeHost& h) { h.folders.insert("data"); }},
      {"HTML report onto the stock list", {"--html", "C:\\host\\stocks.txt"}, 2,
       "--html C:\\host\\stocks.txt is C:\\host\\stocks.txt, which this run reads", nullptr},
      {"HTML report onto a folder", {"--html", "data"}, 2, "--html data is a folder; name a file",
       [](FakeHost& h) { h.folders.insert("data"); }},
  }, false);
}

// Each input that would mislead a trader is one warning, naming what to do, and a --strict
// run's exit 1; --check counts it as a finding.
TEST(Tool, NamesEachMisleadingInputOnce) {
  struct Case {
    const char* name;
    void (*prepare)(FakeHost&);
    std::string warning;  // in the session's stderr
    std::string finding;  // in --check's report
  };
  const std::vector<Case> cases{
      {"a code found only as a member's end",
       [](FakeHost& h) { h.files[kFolder + "\\stocks.txt"] = "S1\r\n3\r\n"; },
       "C:\\host\\stocks.txt: 1 stock is found only at the end of longer member codes: \"3\" (as in \"XS3\")",
       "\"3\": a stock of C:\\host\\stocks.txt found only at the end of longer member codes (as in \"XS3\")"},
      {"a block code among the stocks",
       [](FakeHost& h) { h.files[kFolder + "\\stocks.txt"] = "S1\r\n993203\r\n"; },
       "C:\\host\\stocks.txt: 1 code is a block code: \"993203\"; in collect mode the plug-in never files a block code",
       "\"993203\": a block code in the stock list C:\\host\\stocks.txt"},
      {"a list that is only a header", [](FakeHost& h) { h.files[kFolder + "\\stocks.txt"] = "Code,Name\r\n"; },
       "C:\\host\\stocks.txt holds only a column header (\"Code\"): nothing is collected from it", ""},
      {"two names for one file", [](FakeHost& h) { h.files[kBlocks + "993001.BLK"] = block_bytes({"S1"}); },
       "names that differ only in letter case: \"993001.blk\" and \"993001.BLK\"",
       "\"993001.BLK\": the name differs from \"993001.blk\" only in letter case"},
      {"a folder with a block file's name", [](FakeHost& h) { h.folders.insert(kBlocks + "993009.blk"); },
       "has a block file's name: \"993009.blk\"", "\"993009.blk\": a folder with a block file's name"},
  };
  for (const Case& c : cases) {
    FakeHost session, strict, check;
    for (FakeHost* h : {&session, &strict, &check}) {
      lay_out(*h);
      h->files[kFolder + "\\stocks.txt"] = "S1\r\nS2\r\n";  // a list that passes --strict
      c.prepare(*h);
    }
    EXPECT_EQ(run(session, {"--csv"}), 0) << c.name;
    const std::string said = session.stderr_text();
    EXPECT_NE(said.find(c.warning), std::string::npos) << c.name << ": " << said;
    EXPECT_EQ(said.find(c.warning), said.rfind(c.warning)) << c.name << ": said twice";
    EXPECT_EQ(said.find("listed in no block: \"993203\""), std::string::npos) << c.name;
    EXPECT_EQ(run(strict, {"--csv", "--strict"}), 1) << c.name;
    if (c.finding.empty()) continue;
    run(check, {"--check"});
    EXPECT_NE(check.written["<stdout>"].find(c.finding), std::string::npos) << c.name << ": " << check.written["<stdout>"];
  }
  FakeHost twins;
  lay_out(twins);
  twins.files[kBlocks + "993001.BLK"] = block_bytes({"S1"});
  ASSERT_EQ(run(twins, {"--csv"}), 0);
  EXPECT_EQ(twins.calls.front(), "q 993001@1");  // listed once, before 993002
  EXPECT_EQ(twins.calls[1], "q 993002@1");
}

// A target that cannot take the report is refused before any call, with exit 3.
TEST(Tool, RefusesATargetThatCannotBeWrittenBeforeTheSession) {
  for (const char* option : {"--output", "--html"}) {
    FakeHost host;
    lay_out(host);
    // The problem is known before the session and its text is passed on word for word. The
    // full-disk cases differ: there the target looks fine and the write itself fails, though the
    // exit code is 3 as well.
    host.target_problems["r.txt"] = "the file is read-only; clear its read-only attribute or name another file";
    EXPECT_EQ(run(host, {option, "r.txt"}), 3) << option;
    EXPECT_EQ(host.errors.back(), "varnel-sim: cannot write to " + std::string(option) +
                                      " r.txt: the file is read-only; clear its read-only attribute or name another file");
    EXPECT_TRUE(host.calls.empty()) << option;
    EXPECT_TRUE(host.written.empty()) << option;
  }
}

// What the session could only fail at its end for, or would harm, is said before the
// plug-in is called: a target that is a block file or the other target in another
// spelling, a name Windows would not make, a list that is no text, no list at all.
TEST(Tool, RefusesBeforeTheSessionWhatItCouldOnlyFailAtItsEnd) {
  expect_failures({
      {"a block file, spelled as the listing does", {"--output", "C:\\host\\data\\b$\\Block\\993001.blk"}, 2,
       "--output C:\\host\\data\\b$\\Block\\993001.blk is a block file in C:\\host\\data\\b$\\Block, which the plug-in "
       "reads; name a file outside the Block folder",
       nullptr},
      {"a new block file, in capitals and relative", {"--html", "DATA\\B$\\BLOCK\\993202.BLK"}, 2,
       "--html DATA\\B$\\BLOCK\\993202.BLK is a block file in C:\\host\\data\\b$\\Block",
       [](FakeHost& h) { h.identities["DATA\\B$\\BLOCK"] = "C:\\host\\data\\b$\\Block"; }},
      {"the stock list by another spelling", {"--csv", "--output", ".\\STOCKS.TXT"}, 2,
       "--output .\\STOCKS.TXT is C:\\host\\stocks.txt, which this run reads",
       [](FakeHost& h) { h.identities[".\\STOCKS.TXT"] = "C:\\host\\stocks.txt"; }},
      {"both targets one file", {"--output", "SAME.x", "--html", "same.x"}, 2,
       "--output SAME.x and --html same.x name one file; name two files",
       [](FakeHost& h) { h.identities["SAME.x"] = h.identities["same.x"] = "C:\\host\\SAME.X"; }},
      {"a device's name", {"--html", "nul.html"}, 2,
       "cannot write to --html nul.html: \"nul.html\" is a name that Windows keeps for a device", nullptr},
      {"a stream's colon", {"--output", "tallies 10:30.csv"}, 2, "choose another name, such as \"tallies 10-30.csv\"",
       nullptr},
      {"a workbook dropped as a list", {"picks.xlsx"}, 3,
       "cannot read the stock list picks.xlsx: it is a spreadsheet workbook (or another office document), not a text "
       "list: save it from the spreadsheet as CSV or as text, one code a line, and give that file",
       [](FakeHost& h) { h.files["picks.xlsx"] = std::string("PK\x03\x04\x14\0\x06\0", 8) + "[Content_Types].xml"; }},
      {"a PDF on standard input", {"--stocks", "-"}, 3,
       "cannot read the stock list from standard input: it is a PDF document, not a text list",
       [](FakeHost& h) { h.stdin_bytes = "%PDF-1.4\n"; }},
      {"a workbook as the block list", {"--blocks", "blocks.xls"}, 3, "cannot read the block list blocks.xls: it is a spreadsheet",
       [](FakeHost& h) { h.files["blocks.xls"] = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0", 10); }},
      {"a missing list, before the plug-in is loaded", {"--stocks", "gone.txt"}, 3,
       "cannot read the stock list gone.txt: no such file", [](FakeHost& h) { h.load_error = "must not be loaded"; }},
      {"double-clicked without stocks.txt", {}, 3,
       "no stock list to collect: there is no stocks.txt beside varnel-sim.exe in C:\\host. Drop a list file (one "
       "stock code a line) onto varnel-sim.exe, give one with --stocks FILE, or make stocks.txt beside varnel-sim.exe "
       "with one stock code a line",
       [](FakeHost& h) { h.files.erase(kFolder + "\\stocks.txt"); }},
  }, true);
  // A file of the Block folder that the plug-in never reads, and a name with a colon of a
  // drive, are targets like any other.
  FakeHost host;
  lay_out(host);
  EXPECT_EQ(run(host, {"--csv", "--output", "C:\\host\\data\\b$\\Block\\tallies.csv", "--html", "C:report.html"}), 0)
      << host.stderr_text();
  EXPECT_EQ(host.written.count("C:\\host\\data\\b$\\Block\\tallies.csv"), 1u);
}

// A file named in any characters is read, written and shown as it is: UTF-8 in JSON and
// HTML, as name text in messages (the platform shows that as it is too).
TEST(Tool, ShowsEveryNameAsItIs) {
  const std::string list = "\xE9\x8A\x98\xE6\x9F\x84.txt", page = "\xE3\x83\xAC\xE3\x83\x9D.html";  // 銘柄.txt, レポ.html
  const auto run_utf8 = [](FakeHost& host, std::vector<const char*> args) {
    args.insert(args.begin(), "varnel-sim");
    Options options;
    ParseOutcome parsed = parse_options(static_cast<int>(args.size()), args.data(), options);
    if (parsed.exit_code < 0) take_utf8_command_line(host.code_page(), options, parsed);
    if (parsed.exit_code >= 0) host.errors.push_back(parsed.err);
    return parsed.exit_code >= 0 ? parsed.exit_code : run_tool(options, host);
  };
  FakeHost host;
  lay_out(host);
  host.files[name_text(list)] = "S9\n";
  ASSERT_EQ(run_utf8(host, {"--stocks", list.c_str(), "--json", "--html", page.c_str()}), 0) << host.stderr_text();
  EXPECT_EQ(nlohmann::json::parse(host.written["<stdout>"])["slots"][0]["lists"][0]["list"], list);
  EXPECT_NE(host.written.at(name_text(page)).find("<dd>Slot 1: " + list + " (1 code)</dd>"), std::string::npos)
      << host.written.at(name_text(page));
  EXPECT_NE(host.stderr_text().find("no stock of " + name_text(list) + " is listed in any block"), std::string::npos)
      << host.stderr_text();

  // A code of --stock is the code page's bytes, as the host hands it over; one it cannot
  // spell is none of the host's.
  FakeHost spelled;
  lay_out(spelled);
  ASSERT_EQ(run_utf8(spelled, {"--stock", "S\xC3\xA9"}), 0) << spelled.stderr_text();
  EXPECT_NE(std::find(spelled.calls.begin(), spelled.calls.end(), "c S\xE9@1"), spelled.calls.end());
  FakeHost unspellable;
  lay_out(unspellable);
  EXPECT_EQ(run_utf8(unspellable, {"--stock", "\xE9\x8A\x98"}), 2);
  EXPECT_EQ(unspellable.errors.back(), "varnel-sim: --stock: \"\xE9\x8A\x98\" holds characters that Latin-1 cannot spell, so "
                                       "no code the host hands the plug-in is spelled so\n");
  EXPECT_TRUE(unspellable.calls.empty());
}

// Zeros from a plug-in that read no block file are no report: the run says so and fails,
// with the path's own reason when there is one.
TEST(Tool, SaysWhenThePluginCannotHaveReadTheBlockFiles) {
  // This host is run three times. Its errors pile up, so back() is what picks out the latest run's
  // message.
  FakeHost blind;
  lay_out(blind);
  blind.blind = true;
  blind.limit = "the path of a block file is 270 characters long";
  EXPECT_EQ(run(blind, {"--csv"}), 3);
  EXPECT_EQ(blind.errors.back(),
            "varnel-sim: the plug-in cannot have read 2 block files (\"993001\", \"993002\"): they list \"S1\", collected "
            "into slot 1, yet the blocks tally 0; the path of a block file is 270 characters long. Move the host folder "
            "to a shorter path that the system's code page can spell");
  EXPECT_TRUE(blind.written.empty());
  // A lookup with --stock gets the same check as a tally: S2 stands in the block files, so a
  // plug-in that does not find it cannot have read them.
  EXPECT_EQ(run(blind, {"--stock", "S2"}), 3);  // looked up alone, in a block it was not read from
  EXPECT_NE(blind.errors.back().find("they list \"S2\", looked up alone, yet"), std::string::npos) << blind.errors.back();
  // Without a known path problem the run still fails, and the message admits that it has no reason
  // to give.
  blind.limit.clear();
  EXPECT_EQ(run(blind, {"--csv"}), 3);
  EXPECT_NE(blind.errors.back().find("the reason is not known"), std::string::npos) << blind.errors.back();

  // The same path facts with a plug-in that reads the files: its tallies stand.
  FakeHost sighted;
  // The path fact only explains a failure and never causes one. What decides is whether the
  // tallies contradict the files, so here the long path passes without an error.
  lay_out(sighted);
  sighted.limit = "the path of a block file is 270 characters long";
  EXPECT_EQ(run(sighted, {"--csv"}), 0) << sighted.stderr_text();
}

TEST(Tool, ReadsStandardInputAndWritesOneJsonDocument) {
  FakeHost host;
  lay_out(host);
  host.stdin_bytes = "S1\nS2\nS9\n";
  ASSERT_EQ(run(host, {"--stocks", "-", "--json", "--output", "out.json", "--top", "1"}), 0);
  const nlohmann::json doc = nlohmann::json::parse(host.written.at("out.json"));
  EXPECT_EQ(doc["slots"][0]["lists"][0]["list"], "standard input");
  ASSERT_EQ(doc["tallies"].size(), 1u);
  EXPECT_EQ(doc["tallies"][0]["block"], "993001");
  EXPECT_EQ(doc["tallies"][0]["tally"]["1"], 2);
  EXPECT_TRUE(doc["tallies"][0]["tally"]["1"].is_number_integer());
  ASSERT_EQ(doc["warnings"].size(), 1u);
  EXPECT_EQ(doc["warnings"][0], "standard input: 1 stock is listed in no block: \"S9\"");
}

TEST(Tool, StockViewNamesTheBlocksThePluginFindsAndTheirMembers) {
  FakeHost host;
  lay_out(host);
  ASSERT_EQ(run(host, {"--stock", "S3", "--stock", "S1"}), 0);
  // The stocks appear in the order of the options. S3 is found because \"XS3,\" contains \"S3,\";
  // the explanation of a tail match follows only the stock that has one, so S1, an exact member,
  // goes without.
  EXPECT_EQ(host.written["<stdout>"],
            "Plug-in: Varnel1.dll (no version resource)\n"
            "S3: listed in 1 block:\n"
            "  993002  XS3 (tail match)\n"
            "  A tail match is a member whose code ends with S3: the plug-in looks for the code followed by \",\" "
            "anywhere in a block's member text.\n"
            "S1: listed in 1 block:\n"
            "  993001  S1\n");
}

// A stock listed nowhere gets the letter-case hint of a session, with a member spelled so;
// a block code is named as one, never filed in collect mode.
TEST(Tool, StockViewGivesTheLetterCaseHintAndNamesABlockCode) {
  FakeHost host;
  lay_out(host);
  ASSERT_EQ(run(host, {"--stock", "s1", "--stock", "993002", "--stock", "S9"}), 0) << host.stderr_text();
  EXPECT_EQ(host.written["<stdout>"],
            "Plug-in: Varnel1.dll (no version resource)\n"
            "s1: listed in 0 blocks; it would match if its letter case differed (as \"S1\" in \"993001\")\n"
            "993002: a block code, not a stock: in collect mode the plug-in never files a block code, so no block "
            "counts it\n"
            "S9: listed in 0 blocks\n");
  FakeHost json;
  lay_out(json);
  ASSERT_EQ(run(json, {"--stock", "s1", "--stock", "993002", "--json"}), 0);
  const nlohmann::json doc = nlohmann::json::parse(json.written.at("<stdout>"));
  EXPECT_EQ(doc["stocks"][0]["other_case"], nlohmann::json({{"member", "S1"}, {"block", "993001"}}));
  EXPECT_EQ(doc["stocks"][1]["block_code"], true);
  EXPECT_FALSE(doc["stocks"][0].contains("block_code"));
}

// A code of 50,000 characters is said by its first 40 and its length, not repeated whole.
TEST(Tool, MessagesShortenALongCode) {
  FakeHost host;
  lay_out(host);
  const std::string code(50000, 'A');
  host.files[kFolder + "\\stocks.txt"] = "S1\r\n" + code + "\r\n";
  ASSERT_EQ(run(host, {"--csv"}), 0);
  const std::string said = host.stderr_text();
  EXPECT_NE(said.find("listed in no block: \"" + code.substr(0, 40) + "...\" (a code of 50000 characters)"),
            std::string::npos)
      << said.substr(0, 300);
  EXPECT_LT(said.size(), 1000u);
}

TEST(Tool, CheckReportsWithoutLoadingThePlugin) {
  FakeHost host;
  lay_out(host);
  host.load_error = "must not be loaded";
  host.files[kBlocks + "993003.blk"] = block_bytes({"S1", "993001"});  // ends gathering when listed first
  host.files[kBlocks + "Harbours.blk"] = block_bytes({"S1"});
  host.files["first.txt"] = "993003\n993001\n993002\n";
  EXPECT_EQ(run(host, {"--check", "--blocks", "first.txt", "--strict"}), 1);
  EXPECT_EQ(host.written["<stdout>"],
            "\"993003\": member \"993001\" is a block code: in collect mode the plug-in never files a block code, so "
            "no selection counts it here, and the block's size leaves it out\n"
            "\"993001\": the block code is contained in the member text of \"993003\", so it ends the gathering: "
            "2 blocks are never read and tally 0\n"
            "2 findings in 3 block files checked\n");
  EXPECT_EQ(run(host, {"--check", "--csv"}), 0);
  EXPECT_NE(host.written["<stdout>"].find("Harbours.blk,not-993,"), std::string::npos) << host.written["<stdout>"];
}

// A block that lists a block code: the plug-in never files a block code in collect mode,
// so its zero is a true tally, not a file the plug-in could not read. --check finds it, a
// run names the block and the member, and neither the market nor the selection counts it.
TEST(Tool, ABlockCodeAmongTheMembersIsNamedAndCountsNowhere) {
  const auto lay_out_codes = [](FakeHost& h) {
    h.files[kBlocks + "993001.blk"] = block_bytes({"SH600105", "993001"});
    h.files[kBlocks + "993002.blk"] = block_bytes({"SH600106", "SH600105"});
    h.files[kFolder + "\\stocks.txt"] = "SH600105\r\n";
  };
  FakeHost stock;
  lay_out_codes(stock);
  EXPECT_EQ(run(stock, {"--stock", "993001"}), 0) << stock.stderr_text();
  EXPECT_EQ(stock.stderr_text().find("cannot have read"), std::string::npos) << stock.stderr_text();

  FakeHost check;
  lay_out_codes(check);
  EXPECT_EQ(run(check, {"--check", "--csv"}), 0);
  EXPECT_NE(check.written["<stdout>"].find("993001,lists-block-code,\"member \"\"993001\"\" is a block code"), std::string::npos)
      << check.written["<stdout>"];

  FakeHost session;
  lay_out_codes(session);
  EXPECT_EQ(run(session, {"--strict"}), 1);
  EXPECT_NE(session.stderr_text().find("warning: 1 member is a block code: \"993001\" in \"993001\"; in collect mode the "
                                       "plug-in never files a block code"),
            std::string::npos)
      << session.stderr_text();
  EXPECT_NE(session.written["<stdout>"].find("Market: 2 stocks in the blocks; 1 of them selected"), std::string::npos)
      << session.written["<stdout>"];
}

// Block codes of which one holds the other (993001 and 9930010) end the gathering only in
// one order; --check and a run say the same of each order.
TEST(Tool, ACodeInsideAnotherIsSaidAlikeByCheckAndARunInEitherOrder) {
  for (const char* order : {"993001\n9930010\n", "9930010\n993001\n"}) {
    FakeHost check, session;
    for (FakeHost* h : {&check, &session}) {
      h->files[kBlocks + "993001.blk"] = block_bytes({"S1"});
      h->files[kBlocks + "9930010.blk"] = block_bytes({"S2"});
      h->files[kFolder + "\\stocks.txt"] = "S1\r\nS2\r\n";
      h->files["order.txt"] = order;
    }
    EXPECT_EQ(run(check, {"--check", "--blocks", "order.txt"}), 0);
    EXPECT_EQ(run(session, {"--blocks", "order.txt", "--csv", "--strict"}), 1) << order;
    const bool first = order[6] == '\n';  // 993001 comes first
    const std::string said = first ? "contained in the block code \"9930010\"" : "contained in the code \"9930010\", so it ends";
    EXPECT_NE(check.written["<stdout>"].find(said), std::string::npos) << order << check.written["<stdout>"];
    EXPECT_NE(session.stderr_text().find(first ? "1 block code is contained in another block code: \"993001\" in \"9930010\""
                                               : "\"993001\": the block code is contained in the code \"9930010\""),
              std::string::npos)
        << order << session.stderr_text();
  }
}

// 62 stocks in three blocks of 30, 12 and 20; ten of the first and nine of the second
// selected. The largest tally is the largest block's; the cluster is the second.
void lay_out_cluster(FakeHost& host) {
  std::string stocks;
  for (const auto& [block, prefix, members, picked] :
       std::vector<std::tuple<std::string, std::string, int, int>>{{"993001", "A", 30, 10}, {"993002", "B", 12, 9},
                                                                   {"993003", "C", 20, 0}}) {
    Strings codes;
    // Starting at 101 gives every code four characters, so none can be the tail of another, and
    // the prefixes keep the blocks apart. The market is then exactly 30 + 12 + 20 = 62 stocks.
    for (int i = 1; i <= members; ++i) codes.push_back(prefix + std::to_string(100 + i));
    // The first codes of the block are picked, so picked must not exceed members. Over the three
    // blocks this selects 10 + 9 + 0 = 19 stocks.
    for (int i = 0; i < picked; ++i) stocks += codes[i] + "\n";
    host.files[kBlocks + block + ".blk"] = block_bytes(codes);
  }
  host.files[kFolder + "\\stocks.txt"] = stocks;
}

TEST(Tool, StatisticsShowTheClusterThatTheRawTallyHides) {
  FakeHost host;
  lay_out_cluster(host);
  ASSERT_EQ(run(host, {"--csv"}), 0) << host.stderr_text();
  EXPECT_EQ(host.written["<stdout>"], "rank,block,tally\r\n1,993001,10\r\n2,993002,9\r\n3,993003,0\r\n");

  FakeHost by_p;
  lay_out_cluster(by_p);
  ASSERT_EQ(run(by_p, {"--csv", "--stats", "--sort", "p"}), 0);
  EXPECT_EQ(by_p.written["<stdout>"],
            "rank,block,tally,size,share,lift,p,q\r\n"
            "1,993002,9,12,0.75,2.44737,0.000567902,0.00170371\r\n"
            "2,993001,10,30,0.333333,1.08772,0.432642,0.648963\r\n"
            "3,993003,0,20,0,0,1,1\r\n");

  FakeHost json;
  lay_out_cluster(json);
  ASSERT_EQ(run(json, {"--json", "--sort", "share", "--top", "1"}), 0);
  const nlohmann::json doc = nlohmann::json::parse(json.written.at("<stdout>"));
  EXPECT_EQ(doc["market"]["stocks"], 62);
  EXPECT_EQ(doc["market"]["selected"]["1"], 19);
  ASSERT_EQ(doc["tallies"].size(), 1u);
  const nlohmann::json& top = doc["tallies"][0];
  EXPECT_EQ(top["block"], "993002");
  EXPECT_EQ(top["size"], 12);
  EXPECT_DOUBLE_EQ(top["share"]["1"].get<double>(), 0.75);
  EXPECT_NEAR(top["p"]["1"].get<double>(), 0.000567902, 1e-9);
  EXPECT_NEAR(top["log10_p"]["1"].get<double>(), std::log10(0.000567902), 1e-6);
  EXPECT_NEAR(top["q"]["1"].get<double>(), 0.00170371, 1e-8);
  EXPECT_EQ(doc["market"]["tested"]["1"], 3);

  FakeHost html;
  lay_out_cluster(html);
  ASSERT_EQ(run(html, {"--html", "report.html", "--top", "2"}), 0);
  EXPECT_NE(html.written["<stdout>"].find("Market: 62 stocks in the blocks; 19 of them selected (30.6%)"),
            std::string::npos);
  const std::string& page = html.written.at("report.html");
  EXPECT_NE(page.find("<dd>C:\\host</dd>"), std::string::npos);
  EXPECT_NE(page.find("<dd>Slot 1: C:\\host\\stocks.txt (19 codes)</dd>"), std::string::npos);
  EXPECT_NE(page.find("<dd>2025-12-25 08:06 UTC</dd>"), std::string::npos);
  EXPECT_NE(page.find("<g class=\"bar\" data-block=\"993002\" data-tally=\"9\" data-size=\"12\">"),
            std::string::npos);

  FakeHost full;
  lay_out_cluster(full);
  full.disk_full = true;
  EXPECT_EQ(run(full, {"--html", "report.html"}), 3);
  EXPECT_EQ(full.errors.back(), "varnel-sim: cannot write the HTML report to report.html: No space left on device");
}

// Slots as the host passes them: a number the float rounds is collected where the plug-in
// files it, beside any given slot it joins, and each such number is warned of; one past
// every slot collects nothing, which is no sign of a file the plug-in could not read.
TEST(Tool, CollectsIntoTheSlotThePluginReceives) {
  FakeHost host;
  lay_out(host);
  host.files["today.txt"] = "S1\n";
  host.files["week.txt"] = "S2\n";
  ASSERT_EQ(run(host, {"--stocks", "today.txt:20261225", "--stocks", "week.txt:20261224", "--csv", "--csv-head"}), 0)
      << host.stderr_text();
  EXPECT_EQ(host.calls, (Strings{"q 993001@20261224", "q 993002@20261224", "q 993001@20261224", "c S1@20261224",
                                 "c S2@20261224", "q 993001@20261224", "q 993002@20261224"}));
  EXPECT_EQ(host.written["<stdout>"], "plugin_version,\r\nslot_20261224,today.txt,1,week.txt,1\r\n\r\n"
                                      "rank,block,tally\r\n1,993001,2\r\n2,993002,1\r\n");
  EXPECT_NE(host.stderr_text().find("warning: slot 20261225 (today.txt) reaches the plug-in as 20261224, the same slot as "
                                    "20261224 (week.txt), so their lists are collected together: the host hands the "
                                    "slot over as a 32-bit float"),
            std::string::npos)
      << host.stderr_text();
  EXPECT_EQ(host.stderr_text().find("slot 20261224 (week.txt) reaches"), std::string::npos) << host.stderr_text();

  FakeHost none;
  lay_out(none);
  EXPECT_EQ(run(none, {"--slot", "2147483647", "--strict"}), 1) << none.stderr_text();
  EXPECT_NE(none.stderr_text().find("reaches the plug-in as 2147483648, more than any slot number"), std::string::npos)
      << none.stderr_text();
  EXPECT_EQ(none.stderr_text().find("cannot have read"), std::string::npos) << none.stderr_text();
}

// The statistics count only what the plug-in can tally: a block code is never drawn nor
// a member, and a tally that tail matches raise above the block's size has no p.
TEST(Tool, StatisticsCountOnlyWhatThePluginCanTally) {
  FakeHost codes;
  codes.files[kBlocks + "993001.blk"] = block_bytes({"SH600105", "SH600106"});
  codes.files[kBlocks + "993002.blk"] = block_bytes({"993001", "SH600105"});
  codes.files[kFolder + "\\stocks.txt"] = "SH600105\r\n993001\r\n";
  ASSERT_EQ(run(codes, {"--csv", "--stats"}), 0) << codes.stderr_text();
  EXPECT_EQ(codes.written["<stdout>"],
            "rank,block,tally,size,share,lift,p,q\r\n"
            "1,993001,1,2,0.5,1,1,1\r\n"
            "1,993002,1,1,1,2,0.5,1\r\n");

  FakeHost tails;
  tails.files[kBlocks + "993001.blk"] = block_bytes({"SH600105"});
  tails.files[kBlocks + "993002.blk"] = block_bytes({"SH600106"});
  tails.files[kFolder + "\\stocks.txt"] = "SH600105\r\n600105\r\n";
  ASSERT_EQ(run(tails, {"--json"}), 0) << tails.stderr_text();
  const nlohmann::json doc = nlohmann::json::parse(tails.written.at("<stdout>"));
  const nlohmann::json& top = doc["tallies"][0];
  EXPECT_EQ(top["block"], "993001");
  EXPECT_EQ(top["tally"]["1"], 2);
  EXPECT_TRUE(top["p"]["1"].is_null());
  EXPECT_TRUE(top["q"]["1"].is_null());
  EXPECT_EQ(top["p_undefined"]["1"], "the tally is more than the block's 1 member");
  FakeHost text;
  text.files = tails.files;
  ASSERT_EQ(run(text, {}), 0);
  EXPECT_NE(text.written["<stdout>"].find("   1  993001      2     1  200.0%  2.00  -  -\n"), std::string::npos)
      << text.written["<stdout>"];
  EXPECT_NE(text.written["<stdout>"].find("\nP and Q are undefined (-) for 1 block whose tally is more than the block's "
                                          "members and the selection allow"),
            std::string::npos)
      << text.written["<stdout>"];
}

}  // namespace
}  // namespace varnel_sim
