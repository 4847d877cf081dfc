// Every report the simulator writes, byte for byte, against the files in golden/: the text,
// CSV, JSON and HTML of a session, of --stock, --diff, --stats and --check, with what each
// run said on stderr and its exit code. One market holds a case of each kind the reports
// speak of. A change that means to alter a report rewrites the files with
// VARNEL_UPDATE_GOLDEN=1 and shows the difference in review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_host.h"

namespace varnel_sim {
namespace {

using namespace varnel_sim::testing;

// Six blocks: two plain ones, one whose member ends with a listed code (a tail match), a
// header-only file, a text file and one listed by the block list without a file; a file
// named as no block code; a stock list with a header, a duplicate and a case variant.
void lay_out_market(FakeHost& host) {
  host.files[kBlocks + "993001.blk"] = block_bytes({"S1", "S2", "S4"});
  host.files[kBlocks + "993002.blk"] = block_bytes({"S2", "XS3", "s4"});
  host.files[kBlocks + "993003.blk"] = block_bytes({"S1", "S2", "S3", "S5", "S6"});
  host.files[kBlocks + "993004.blk"] = std::string("\x01\0\0\0", 4);
  host.files[kBlocks + "993005.blk"] = "S1\r\nS2\r\n";
  host.files[kBlocks + "Harbours.blk"] = block_bytes({"S1"});
  host.files[kFolder + "\\stocks.txt"] = "Code,Name\r\nS1,One\r\nS2,Two\r\nS3,Three\r\nS2,Two\r\nS9,Nine\r\n";
  host.files["blocks.txt"] = "993003\n993001\n993002\n993004\n993005\n993006\n";
  host.files["late.txt"] = "S4\nS5\nS6\n";
}

struct Case {
  const char* name;  // the file in golden/
  std::vector<const char*> args;
};

const std::vector<Case> kCases{
    {"text", {}},
    {"csv", {"--csv"}},
    {"json", {"--json"}},
    {"html", {"--html", "report.html"}},
    {"html_q", {"--html", "report.html", "--q", "0.5"}},
    {"stats_csv", {"--csv", "--stats", "--sort", "p"}},
    {"csv_head", {"--stocks", "C:\\host\\stocks.txt:1", "--stocks", "late.txt:7", "--csv", "--csv-head"}},
    {"top_by_share", {"--sort", "share", "--top", "2"}},
    {"slots_text", {"--stocks", "C:\\host\\stocks.txt:1", "--stocks", "late.txt:7", "--passes", "2"}},
    {"diff_text", {"--stocks", "C:\\host\\stocks.txt:1", "--stocks", "late.txt:7", "--diff", "1,7"}},
    {"diff_csv", {"--stocks", "C:\\host\\stocks.txt:1", "--stocks", "late.txt:7", "--diff", "1,7", "--csv"}},
    {"diff_json", {"--stocks", "C:\\host\\stocks.txt:1", "--stocks", "late.txt:7", "--diff", "1,7", "--json"}},
    {"diff_html", {"--stocks", "C:\\host\\stocks.txt:1", "--stocks", "late.txt:7", "--diff", "1,7", "--html", "d.html"}},
    {"stock_text", {"--stock", "S3", "--stock", "S4", "--stock", "S8"}},
    {"stock_csv", {"--stock", "S3", "--stock", "S4", "--csv"}},
    {"stock_json", {"--stock", "S3", "--stock", "S4", "--json"}},
    {"check_text", {"--check", "--blocks", "blocks.txt"}},
    {"check_csv", {"--check", "--csv"}},
    {"check_json", {"--check", "--json"}},
    {"block_list_strict", {"--blocks", "blocks.txt", "--strict", "--output", "out.txt"}},
};

// Exit code, stderr and every file written, in one text.
std::string transcript(const Case& c) {
  FakeHost host;
  lay_out_market(host);
  std::ostringstream out;
  out << "exit " << run(host, c.args) << "\n--- stderr\n" << host.stderr_text();
  for (const auto& [target, text] : host.written) out << "--- " << target << "\n" << text;
  return out.str();
}

TEST(Golden, EveryReportIsTheOneKept) {
  const bool update = std::getenv("VARNEL_UPDATE_GOLDEN") != nullptr;
  for (const Case& c : kCases) {
    const std::string path = std::string(VARNEL_GOLDEN_DIR) + "/" + c.name + ".txt";
    const std::string now = transcript(c);
    if (update) {
      std::ofstream(path, std::ios::binary) << now;
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no " << path << " (VARNEL_UPDATE_GOLDEN=1 writes it)";
    std::ostringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(now, kept.str()) << c.name;
  }
}

}  // namespace
}  // namespace varnel_sim
