// The HTML page: every text from the market escaped, nothing that could fetch, one bar per
// block drawn, and a date that does not depend on the machine's time zone.
#include "report/html.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sha256.h"

namespace varnel_sim {
namespace {

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The part of the page from the element with `id` to the end of its <svg>.
std::string svg(const std::string& page, const std::string& id) {
  const size_t from = page.find("id=\"" + id + "\"");
  if (from == std::string::npos) return "";
  return page.substr(from, page.find("</svg>", from) - from);
}

HtmlReport sample() {
  HtmlReport r;
  r.market_folder = "C:\\Market & <Co>";
  r.slots = {{1, {{"today's.txt", 3}}}, {2, {{"standard input", 2}}}};
  r.date = format_utc(1766650000);
  r.table = {{1, 2},
             {{"993001", {2, 0}, 0}, {"993<u>\"x'", {1, 2}, 0}, {"993\xE9", {0, 1}, 0}, {"993004", {0, 0}, 0}}};
  add_stats(r.table, {2, 8, 1, 5}, 16, {3, 3});
  rank_and_order(r.table, SortBy::kTally, 0);
  r.warnings = {"1 stock is listed in no block: \"<script>alert(1)</script>\""};
  r.findings = {{"993<u>\"x'", FindingKind::kDuplicate, "member \"S&1\" is listed more than once"}};
  r.diff = true;
  r.diff_a = 1, r.diff_b = 2;
  r.diff_rows = diff_rows(r.table, 0, 1, 0);
  r.q_level = 0.2;
  return r;
}

TEST(HtmlReport, EscapesEveryTextFromTheMarket) {
  Latin1CodePage latin1;
  const std::string page = render_html(sample(), latin1);
  for (const char* raw : {"<u>", "<Co>", "<script>alert", "S&1", "x'"}) {
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  }
  for (const char* escaped : {"C:\\Market &amp; &lt;Co&gt;", "993&lt;u&gt;&quot;x&#39;", "&lt;script&gt;alert(1)",
                              "S&amp;1", "today&#39;s.txt", "993\xC3\xA9"}) {  // Latin-1 e-acute as UTF-8
    EXPECT_NE(page.find(escaped), std::string::npos) << escaped;
  }
  EXPECT_EQ(html_escape(std::string("a\x01\tb", 4)), "a\xEF\xBF\xBD\tb");
  EXPECT_EQ(count(page, "<script>"), 1u);  // the sorting script, and only it
}

TEST(HtmlReport, FetchesNothingAndForbidsEveryFetch) {
  Latin1CodePage latin1;
  const std::string page = render_html(sample(), latin1);
  const size_t csp = page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; ");
  EXPECT_LT(csp, page.find("<title>"));  // in force before anything else is read
  // The policy names the hash of the script the page holds, hashed here: a stale
  // constant would keep the browser from running the script.
  const size_t script = page.find("<script>") + 8;
  const std::string digest = testing::sha256_base64(page.substr(script, page.find("</script>", script) - script));
  ASSERT_FALSE(digest.empty());
  EXPECT_NE(page.find("script-src 'sha256-" + digest + "'"), std::string::npos) << digest;
  for (const char* fetching : {"src=", "href=", "url(", "@import", "http:", "https:", "//"}) {
    EXPECT_EQ(page.find(fetching), std::string::npos) << fetching;
  }
}

TEST(HtmlReport, DrawsABarPerTopBlockAndTheOverRepresentedOnes) {
  Latin1CodePage latin1;
  HtmlReport r = sample();
  const std::string page = render_html(r, latin1);
  // Slot 1: two blocks hold a stock; slot 2: two others.
  const std::string tallies = svg(page, "tallies-1");
  EXPECT_EQ(count(tallies, "<g class=\"bar\""), 2u);
  EXPECT_NE(tallies.find("data-block=\"993001\" data-tally=\"2\" data-size=\"2\""), std::string::npos);
  EXPECT_NE(tallies.find(">2 of 2</text>"), std::string::npos);
  // Over-represented in slot 1 (market share 3/16): 993001 (2 of 2) and the block of 8
  // holding 1 does not count (1/8 < 3/16). Its q, over the 4 blocks tested, is 0.1.
  const std::string over = svg(page, "over-1");
  EXPECT_EQ(count(over, "<g class=\"bar\""), 1u);
  EXPECT_NE(over.find("2 of 2 (100.0%), lift 5.33, p 0.025, q 0.1"), std::string::npos) << over;
  EXPECT_NE(page.find("<figcaption>Of 4 blocks tested, 1 has a share above the market's and q below 0.2, drawn least "
                      "likely by chance first."),
            std::string::npos);
  // At the usual level of 0.05 chance explains it: no bar, and the page says so.
  r.q_level = 0.05;
  const std::string usual = render_html(r, latin1);
  EXPECT_EQ(svg(usual, "over-1"), "");
  EXPECT_NE(usual.find("Of 4 blocks tested, none holds more of slot 1 than chance explains: no block above the "
                       "market's share (18.8%) has q below 0.05."),
            std::string::npos);
  r.q_level = 0.2;
  // The diff: every block that changed, up or down.
  const std::string diff = svg(page, "diff-chart");
  EXPECT_EQ(count(diff, "<g class=\"bar\""), 3u);
  EXPECT_EQ(count(diff, "class=\"down\""), 1u);
  // --top 1 draws one bar a chart; the table keeps every block.
  r.bars = 1;
  const std::string short_page = render_html(r, latin1);
  EXPECT_EQ(count(svg(short_page, "tallies-2"), "<g class=\"bar\""), 1u);
  EXPECT_EQ(count(short_page, "<tr>"), 1u + 4u);
  EXPECT_NE(short_page.find("<dt>Date</dt><dd>2025-12-25 08:06 UTC</dd>"), std::string::npos);
  EXPECT_NE(short_page.find("<dt>Plug-in version</dt><dd>unknown</dd>"), std::string::npos);
}

// A code too long for the label column is cut in the charts, whole in its tooltip and the
// table, where it wraps rather than widening the page.
TEST(HtmlReport, CutsALongCodeInTheChartsAndWrapsItInTheTable) {
  Latin1CodePage latin1;
  HtmlReport r;
  const std::string code = "993" + std::string(57, '7');
  r.slots = {{1, {{"today.txt", 3}}}};
  r.table = {{1}, {{code, {2}, 0}, {"993001", {1}, 0}}};
  add_stats(r.table, {2, 5}, 20, {3});
  rank_and_order(r.table, SortBy::kTally, 0);
  const std::string page = render_html(r, latin1);
  EXPECT_NE(svg(page, "tallies-1").find("<title>" + code + "</title>" + code.substr(0, 24) + "&hellip;</text>"),
            std::string::npos);
  EXPECT_NE(page.find("<td class=\"code\">" + code + "</td>"), std::string::npos);
  EXPECT_NE(page.find("td.code, ul.notes li, dl.meta dd { overflow-wrap: anywhere; }"), std::string::npos);
}

// A chart keeps to its bars, and says when blocks that tie with the last one drawn were
// left out.
TEST(HtmlReport, SaysWhenTiesWereCut) {
  Latin1CodePage latin1;
  HtmlReport r;
  r.slots = {{1, {{"today.txt", 40}}}};
  r.table.slots = {1};
  for (int b = 0; b < 40; ++b) r.table.rows.push_back({std::to_string(993100 + b), {b < 30 ? 3.0f : 0.0f}, 0});
  add_stats(r.table, std::vector<int64_t>(40, 3), 400, {120});
  rank_and_order(r.table, SortBy::kTally, 0);
  r.q_level = 1;
  const std::string page = render_html(r, latin1);
  EXPECT_EQ(count(svg(page, "tallies-1"), "<g class=\"bar\""), 15u);
  EXPECT_NE(page.find("tally of size&rdquo;; 15 more blocks share the last one's tally and are left out, by code."),
            std::string::npos);
  EXPECT_NE(page.find("Of 40 blocks tested, 30 have a share above the market's and q below 1, 15 of them drawn, least "
                      "likely by chance first; 15 more blocks share the last one's p and are left out, by code."),
            std::string::npos);
}

TEST(HtmlReport, DatesAreUtcWhateverTheMachine) {
  const std::vector<std::pair<int64_t, std::string>> dates{{0, "1970-01-01 00:00 UTC"},
                                                           {951825599, "2000-02-29 11:59 UTC"},
                                                           {4107542400, "2100-03-01 00:00 UTC"}};
  for (const auto& [t, text] : dates) EXPECT_EQ(format_utc(t), text) << t;
}

}  // namespace
}  // namespace varnel_sim
