/*
 * Renders a report as one self-contained HTML page: header, bar charts drawn as inline SVG for
 * each slot, an optional chart of changes, notes and a sortable table of the blocks. A ReportModel
 * is first copied into an HtmlReport, which a Page then walks from top to bottom, appending to one
 * string. Choosing and ordering the blocks for the slot charts is done by free functions that
 * return pointers into the report's table, so the table must stay unchanged while the page is
 * built. Text from the market is converted to UTF-8 and escaped on its way into the page.
 */
#include "report/html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/text.h"

namespace varnel_sim {

// Sorts the table by a header clicked (or Enter on it), numbers by their data-v value,
// and marks the table data-sortable so that a reader (and a test) sees it ran.
const char* const kSortScript =
    "(function(){var t=document.getElementById('tallies');if(!t)return;var h=t.tHead.rows[0].cells;"
    "function go(i){var c=h[i],d=c.getAttribute('aria-sort')==='descending'?1:-1;"
    "for(var j=0;j<h.length;j++)h[j].removeAttribute('aria-sort');"
    "c.setAttribute('aria-sort',d>0?'ascending':'descending');"
    "var b=t.tBodies[0],r=Array.prototype.slice.call(b.rows);"
    "r.sort(function(x,y){var a=x.cells[i],e=y.cells[i],p=a.getAttribute('data-v'),q=e.getAttribute('data-v');"
    "var v=p!==null&&q!==null?(+p>+q)-(+p<+q):a.textContent.localeCompare(e.textContent);return d*v;});"
    "r.forEach(function(x){b.appendChild(x);});}"
    "Array.prototype.forEach.call(h,function(c,i){c.tabIndex=0;c.title='Sort by this column';"
    "c.addEventListener('click',function(){go(i);});"
    "c.addEventListener('keydown',function(ev){if(ev.key==='Enter'||ev.key===' '){ev.preventDefault();go(i);}});});"
    "t.setAttribute('data-sortable','on');})();";
// The page's policy lets an inline script run when the SHA-256 of its exact text matches this
// value. Any edit to kSortScript, even of a space, needs a new hash here, or the browser refuses
// the script and the table stays unsorted.
const char* const kSortScriptHash = "sha256-pbtK/2rJ60N/EetkHmCq8N9rt79LbPNxBUT8t/4e71s=";

namespace {

// Okabe-Ito colours, told apart by readers with any common colour-vision deficiency, and
// by shade on paper: blue for tallies over a pale tint of it for sizes, vermillion for
// shares, blue and orange for more and fewer.
const char* const kStyle = R"css(
:root { color-scheme: light; }
body { font: 18px/1.5 "Segoe UI", system-ui, Arial, sans-serif; color: #111; background: #fff;
       max-width: 66rem; margin: 1.5rem auto; padding: 0 1rem; }
h1 { font-size: 1.9rem; margin: 0 0 .6rem; }
h2 { font-size: 1.45rem; margin: 2.2rem 0 .6rem; border-bottom: 3px solid #0072B2; }
h3 { font-size: 1.2rem; margin: 1.4rem 0 .3rem; }
dl.meta { display: grid; grid-template-columns: max-content 1fr; gap: .15rem 1.2rem; margin: 0; }
dl.meta dt { font-weight: 600; }
dl.meta dd { margin: 0; }
p.key { max-width: 52rem; }
figure { margin: .6rem 0 1.4rem; break-inside: avoid; }
figcaption { margin-bottom: .3rem; }
svg { display: block; max-width: 100%; height: auto; }
svg text { font-size: 18px; fill: #111; font-family: "Segoe UI", system-ui, Arial, sans-serif; }
svg text.code { font-family: Consolas, "DejaVu Sans Mono", monospace; }
svg .tally { fill: #0072B2; }
svg .size { fill: #D3E6F3; stroke: #0072B2; stroke-width: 1; }
svg .track { fill: #F0F0F0; }
svg .share { fill: #D55E00; }
svg .market { stroke: #111; stroke-width: 2; stroke-dasharray: 6 4; }
svg .up { fill: #0072B2; }
svg .down { fill: #E69F00; }
svg .axis { stroke: #111; stroke-width: 1.5; }
.swatch { display: inline-block; width: 1.1em; height: .8em; vertical-align: baseline; border: 1px solid #0072B2; }
.swatch.tally { background: #0072B2; } .swatch.size { background: #D3E6F3; }
.swatch.share { background: #D55E00; border-color: #D55E00; }
.swatch.up { background: #0072B2; } .swatch.down { background: #E69F00; border-color: #E69F00; }
ul.notes li { margin: .2rem 0; }
p.none { font-style: italic; }
table { border-collapse: collapse; font-size: 1.05rem; }
th, td { padding: .25rem .7rem; border-bottom: 1px solid #bbb; text-align: right; }
th { background: #EEF4F9; }
th.code, td.code { text-align: left; font-family: Consolas, "DejaVu Sans Mono", monospace; }
td.code, ul.notes li, dl.meta dd { overflow-wrap: anywhere; }
table[data-sortable] th { cursor: pointer; }
th[aria-sort=ascending]::after { content: " \25B2"; }
th[aria-sort=descending]::after { content: " \25BC"; }
@media print {
  body { max-width: none; margin: 0; font-size: 12pt; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  h2 { break-after: avoid; }
  tr { break-inside: avoid; }
  thead { display: table-header-group; }
}
)css";

// Every fetch is forbidden; the style sheet and the one script are the page's own.
std::string content_security_policy() {
  return std::string("default-src 'none'; style-src 'unsafe-inline'; script-src '") + kSortScriptHash +
         "'; base-uri 'none'; form-action 'none'";
}

// `format` must take exactly one double. Output past 47 characters is cut, and the default "%g"
// keeps six significant digits, so 0.05 gives "0.05".
std::string number(double v, const char* format = "%g") {
  char text[48];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// What the charts show, apart from how they are drawn.

// A chart's blocks: those drawn, how many qualified, and how many more tie with the last
// drawn (same value) but were cut, by code, to keep to the chart's bars.
struct Drawn {
  // Pointers into the table's rows, not copies: they hold as long as the table lives and its row
  // vector is not changed.
  std::vector<const BlockRow*> rows;
  size_t qualified = 0;
  size_t tied_out = 0;
};

// The first `bars` of `rows` (in their order); `same` tells a tie with the last drawn.
template <typename Same>
Drawn cut(std::vector<const BlockRow*> rows, int bars, Same same) {
  // `rows` must come sorted so that ties stand together, and `bars` must be at least 1, since
  // rows[bars - 1] is the last one drawn. With tallies 5, 3, 3, 3, 1 and 2 bars, qualified is 5,
  // the rows drawn are 5 and 3, and tied_out is 2: counting stops at the 1.
  Drawn d;
  d.qualified = rows.size();
  if (rows.size() > static_cast<size_t>(bars)) {
    for (size_t i = bars; i < rows.size() && same(*rows[bars - 1], *rows[i]); ++i) ++d.tied_out;
    rows.resize(bars);
  }
  d.rows = std::move(rows);
  return d;
}

// The blocks with the most of slot column `s`'s stocks, at most `bars`, ties by code.
Drawn highest_tallies(const TallyTable& t, size_t s, int bars) {
  std::vector<const BlockRow*> top;
  for (const BlockRow& r : t.rows) {
    // A block without a selected stock gets no bar, so the result is empty when the slot's tallies
    // are all 0.
    if (r.tallies[s] > 0) top.push_back(&r);
  }
  // The code as last key makes the choice at the cut independent of the order in which the table
  // is sorted.
  std::stable_sort(top.begin(), top.end(), [&](const BlockRow* a, const BlockRow* b) {
    if (a->tallies[s] != b->tallies[s]) return a->tallies[s] > b->tallies[s];
    return a->block < b->block;
  });
  return cut(std::move(top), bars, [&](const BlockRow& a, const BlockRow& b) { return a.tallies[s] == b.tallies[s]; });
}

// The blocks whose share is above the market's and whose q is below `level`, least likely
// by chance first, at most `bars`.
Drawn over_represented_rows(const TallyTable& t, size_t s, int bars, double level) {
  std::vector<const BlockRow*> over;
  // The comparison is made in logarithms, where values of q too small for a double still differ. A
  // level of 0.05 becomes about -3.0, and a level of 0 becomes minus infinity, below which no
  // block falls.
  const double log_level = std::log(level);
  for (const BlockRow& r : t.rows) {
    const BlockStats& st = r.stats[s];
    // A block without a lift or a q is passed over. The sort below reads log_p and lift of every
    // row kept here, so a row that has log_q must have log_p as well.
    if (st.lift && *st.lift > 1 && st.log_q && *st.log_q < log_level) over.push_back(&r);
  }
  std::stable_sort(over.begin(), over.end(), [&](const BlockRow* a, const BlockRow* b) {
    if (*a->stats[s].log_p != *b->stats[s].log_p) return *a->stats[s].log_p < *b->stats[s].log_p;
    if (*a->stats[s].lift != *b->stats[s].lift) return *a->stats[s].lift > *b->stats[s].lift;
    return a->block < b->block;
  });
  // A tie needs equal p and equal lift: a block with the same p but a lower lift was cut for its
  // lift and not for its code, so it must not be counted in the caption's "left out, by code".
  return cut(std::move(over), bars, [&](const BlockRow& a, const BlockRow& b) {
    return *a.stats[s].log_p == *b.stats[s].log_p && *a.stats[s].lift == *b.stats[s].lift;
  });
}

// "; 3 more blocks share the last one's tally and are left out, by code".
std::string ties_cut(const Drawn& d, const char* what) {
  // The text opens with "; " because it is appended to a caption's sentence before the full stop;
  // without ties it adds nothing.
  if (d.tied_out == 0) return "";
  return "; " + plural(d.tied_out, "more block shares", "more blocks share") + " the last one's " + what +
         " and " + (d.tied_out == 1 ? "is" : "are") + " left out, by code";
}

// Writes one page. Each section method appends its markup to out_, so the order of calls in render
// is the order on the page, and a second render on the same object would append a second page to
// the first. The report and the code page are held by reference and must outlive the object.
class Page {
 public:
  static constexpr size_t kLabelCode = 24;  // the longest code a chart's label column shows whole

  Page(const HtmlReport& report, const CodePage& code_page) : r_(report), cp_(code_page) {}

  std::string render() {
    out_ += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out_ += "<meta http-equiv=\"Content-Security-Policy\" content=\"" + content_security_policy() + "\">\n";
    out_ += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out_ += "<title>Block tallies: " + text(r_.market_folder) + "</title>\n";
    out_ += "<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n";
    header();
    // The index s, not the slot's number, selects the column: slots, selected, tested and each
    // row's tallies and stats run in parallel, one element per slot.
    for (size_t s = 0; s < r_.table.slots.size(); ++s) slot_charts(s);
    if (r_.diff) diff_chart();
    notes();
    table();
    // The script looks up the table as soon as it is parsed, so it must come after it; earlier it
    // would find nothing and return. Nothing may be added between the tags and the script's text,
    // as the hash covers everything between them.
    out_ += "<script>" + std::string(kSortScript) + "</script>\n</body>\n</html>\n";
    return out_;
  }

 private:
  // A text from the market: converted from the host's code page, then escaped.
  std::string text(const std::string& ansi) const { return html_escape(cp_.to_utf8(ansi)); }

  // A count of 0, which stands for no limit on the rows, still needs a bound for the charts and
  // gives 15 bars. The result is at least 1, as cut requires.
  int bars() const { return r_.bars > 0 ? r_.bars : 15; }

  std::string slot_name(int32_t slot) const { return "slot " + std::to_string(slot); }

  std::string market_share(size_t s) const {
    // Without stocks in the market there is no share, and the dash avoids a division by zero. With
    // 19 of 62 stocks selected, the fraction passed on is about 0.306.
    if (r_.table.market <= 0 || s >= r_.table.selected.size()) return "-";
    return format_share(static_cast<double>(r_.table.selected[s]) / r_.table.market);
  }

  void header() {
    const TallyTable& t = r_.table;
    out_ += "<header>\n<h1>Block tallies</h1>\n<dl class=\"meta\">\n";
    out_ += "<dt>Market folder</dt><dd>" + text(r_.market_folder) + "</dd>\n";
    out_ += "<dt>Lists</dt><dd>";
    for (size_t i = 0; i < r_.slots.size(); ++i) {
      out_ += i > 0 ? "<br>" : "";
      out_ += "Slot " + std::to_string(r_.slots[i].slot) + ": ";
      for (size_t j = 0; j < r_.slots[i].lists.size(); ++j) {
        const ReportList& l = r_.slots[i].lists[j];
        // A `given` of 0 adds no remark; any other number is shown as the slot the list was given
        // as.
        out_ += (j > 0 ? ", " : "") + text(l.source) + " (" + plural(l.codes, "code", "codes") +
                (l.given != 0 ? ", given as slot " + std::to_string(l.given) : "") + ")";
      }
    }
    out_ += "</dd>\n<dt>Slots</dt><dd>";
    for (size_t i = 0; i < t.slots.size(); ++i) out_ += (i > 0 ? ", " : "") + std::to_string(t.slots[i]);
    out_ += "</dd>\n<dt>Blocks</dt><dd>" + std::to_string(t.rows.size()) + "</dd>\n";
    out_ += "<dt>Market</dt><dd>" + std::to_string(t.market) + " stocks in the blocks";
    // The loop runs over `selected` but also indexes `slots`, so `selected` must not be the longer
    // of the two.
    for (size_t s = 0; s < t.selected.size(); ++s) {
      out_ += "; " + slot_name(t.slots[s]) + ": " + std::to_string(t.selected[s]) + " selected (" + market_share(s) +
              ")";
    }
    out_ += "</dd>\n<dt>Plug-in version</dt><dd>" + text(r_.plugin_version) + "</dd>\n";
    out_ += "<dt>Date</dt><dd>" + text(r_.date) + "</dd>\n</dl>\n";
    // The 0.05 in this fixed text is an example; the level that decides which blocks are drawn is
    // r_.q_level.
    out_ += "<p class=\"key\">The <b>tally</b> is how many selected stocks the block lists. Its <b>size</b> is how "
            "many stocks it lists; <b>share</b> is tally &divide; size; <b>lift</b> is that share &divide; the share "
            "of the whole market that is selected; <b>p</b> is the chance of a tally this high or higher if the "
            "selection had been picked at random from the market. With every block tested at once, some small p "
            "come by chance alone: <b>q</b> is p adjusted for the number of blocks tested, so that of the blocks "
            "with q below 0.05 about one in twenty is there by chance. A small q marks a real cluster.</p>\n"
            "</header>\n";
  }

  // The width of the code column for the codes drawn.
  static int label_width(const std::vector<const BlockRow*>& rows) {
    // Starting at 6 keeps the column at least 6 * 11 + 20 = 86 px wide, and the cap at 24 keeps it
    // to 284 px, so the bars keep their room however long a code is. Lengths are in bytes, the
    // unit label() also compares by.
    size_t longest = 6;
    for (const BlockRow* r : rows) longest = std::max(longest, r->block.size());
    return static_cast<int>(std::min<size_t>(longest, kLabelCode) * 11 + 20);
  }

  // <svg> of `rows` rows of 36 px (plus `extra` at the top), 960 wide.
  void open_svg(const std::string& id, const std::string& label, size_t rows, int extra) {
    // Three rows without extra space give 3 * 36 + 0 + 8 = 116 px. The id and label are written
    // unescaped, so callers must build them from fixed words and slot numbers, as those here do.
    const int height = static_cast<int>(rows) * 36 + extra + 8;
    out_ += "<svg id=\"" + id + "\" viewBox=\"0 0 960 " + std::to_string(height) + "\" width=\"960\" height=\"" +
            std::to_string(height) + "\" role=\"img\" aria-label=\"" + label + "\">\n";
  }

  // x is the right edge of the text, since it is anchored at its end; y is its baseline. Callers
  // pass the bars' left edge minus 10 and a bar's top plus 20.
  void code_label(const std::string& code, int x, int y) {
    out_ += "<text class=\"code\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" text-anchor=\"end\">" +
            label(code) + "</text>";
  }

  // A code as a chart's label: one longer than the label column is cut, with the whole
  // code as its tooltip.
  std::string label(const std::string& code) const {
    if (code.size() <= kLabelCode) return text(code);
    // The cut is made before text() converts and escapes: cutting afterwards could leave half of
    // an entity such as &amp;. A plain cut at a fixed byte could split a character of several
    // bytes, hence character_cut.
    return "<title>" + text(code) + "</title>" + text(code.substr(0, character_cut(code, kLabelCode))) + "&hellip;";
  }

  // The blocks with the most of the slot's stocks: the tally over the block's size.
  void slot_charts(size_t s) {
    const TallyTable& t = r_.table;
    const int32_t slot = t.slots[s];
    out_ += "<section class=\"slot\" id=\"slot-" + std::to_string(slot) + "\">\n<h2>Slot " + std::to_string(slot) +
            "</h2>\n";
    const Drawn top = highest_tallies(t, s, bars());
    out_ += "<h3>The blocks with the highest tallies</h3>\n";
    if (top.rows.empty()) {
      out_ += "<p class=\"none\">No block lists a stock of " + slot_name(slot) + ".</p>\n";
    } else {
      out_ += "<figure class=\"chart tallies\">\n<figcaption><span class=\"swatch tally\"></span> tally, over "
              "<span class=\"swatch size\"></span> the block's size; the numbers say &ldquo;tally of size&rdquo;" +
              ties_cut(top, "tally") + ".</figcaption>\n";
      tally_bars(top.rows, s, slot);
      out_ += "</figure>\n";
    }
    // This needs statistics in each row of the table: stats[s] is read without a look at the
    // vector's size.
    over_represented(s);
    out_ += "</section>\n";
  }

  // One bar a block: its tally over its size, both to the scale of the largest.
  void tally_bars(const std::vector<const BlockRow*>& top, size_t s, int32_t slot) {
    const std::string label = "Tallies of " + slot_name(slot);
    open_svg("tallies-" + std::to_string(slot), label, top.size(), 0);
    // The 190 px on the right are kept for the numbers after the bar. With codes of six
    // characters, left is 86 and room is 684.
    const int left = label_width(top), room = 960 - left - 190;
    // Tallies and sizes share one scale, so the dark part of a bar shows the block's share. If the
    // largest size is 40, a block with 10 of 20 gets a size bar of 684 * 20 / 40 = 342 px and a
    // tally bar of 171 px. Starting at 1 keeps the divisor above zero.
    double most = 1;
    for (const BlockRow* r : top) most = std::max({most, static_cast<double>(r->tallies[s]), double(r->size)});
    for (size_t i = 0; i < top.size(); ++i) {
      const BlockRow& r = *top[i];
      const int y = static_cast<int>(i) * 36 + 6;
      // SVG allows no negative width, so a value below zero is drawn as an empty bar.
      const double size_w = room * std::max(0.0, double(r.size)) / most;
      const double tally_w = room * std::max(0.0, double(r.tallies[s])) / most;
      const std::string tally = format_value(r.tallies[s]);
      out_ += "<g class=\"bar\" data-block=\"" + text(r.block) + "\" data-tally=\"" + tally + "\" data-size=\"" +
              std::to_string(r.size) + "\">";
      code_label(r.block, left - 10, y + 20);
      out_ += "<rect class=\"size\" x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
              number(size_w, "%.1f") + "\" height=\"26\"/>";
      // Drawn after the size bar, because SVG paints later shapes on top. At 18 px high and 4 px
      // down, it sits in the middle of the 26 px bar.
      out_ += "<rect class=\"tally\" x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(y + 4) +
              "\" width=\"" + number(tally_w, "%.1f") + "\" height=\"18\"/>";
      // The text starts 8 px beyond the longer of the two bars, so it stays clear even where a
      // tally exceeds the size.
      out_ += "<text class=\"value\" x=\"" + number(left + std::max(size_w, tally_w) + 8, "%.1f") + "\" y=\"" +
              std::to_string(y + 20) + "\">" + tally + " of " + std::to_string(r.size) + "</text></g>\n";
    }
    out_ += "</svg>\n";
  }

  // The blocks whose share is above the market's, least likely by chance first: each
  // block's share of its members selected, against the market's own share.
  void over_represented(size_t s) {
    const TallyTable& t = r_.table;
    const int32_t slot = t.slots[s];
    const Drawn over = over_represented_rows(t, s, bars(), r_.q_level);
    const std::string level = html_escape(number(r_.q_level));
    const std::string tested = "Of " + plural(t.tested[s], "block", "blocks") + " tested, ";
    out_ += "<h3>Blocks that hold more of the selection than their size explains</h3>\n";
    if (over.rows.empty()) {
      out_ += "<p class=\"none\">" + tested + "none holds more of " + slot_name(slot) +
              " than chance explains: no block above the market's share (" + market_share(s) + ") has q below " +
              level + ".</p>\n";
      // No figure has been opened at this point, so share_bars, which closes one, must not run.
      return;
    }
    // When more blocks qualify than fit, the caption gives both counts: 20 qualified and 15 bars
    // read as 20 with ", 15 of them drawn".
    const std::string drawn = over.qualified > over.rows.size()
                                  ? ", " + std::to_string(over.rows.size()) + " of them drawn, least likely by chance first"
                                  : ", drawn least likely by chance first";
    out_ += "<figure class=\"chart over\">\n<figcaption>" + tested + std::to_string(over.qualified) +
            (over.qualified == 1 ? " has" : " have") + " a share above the market's and q below " + level + drawn +
            ties_cut(over, "p") + ". <span class=\"swatch share\"></span> the share of the block's members selected; "
            "the dashed line is the market's share (" + market_share(s) + ").</figcaption>\n";
    // share_bars ends with the closing tag of the figure opened above, unlike tally_bars, whose
    // caller closes it.
    share_bars(over.rows, s, slot);
  }

  // One bar a block: the share of its members selected, beside the market's line.
  void share_bars(const std::vector<const BlockRow*>& over, size_t s, int32_t slot) {
    const TallyTable& t = r_.table;
    open_svg("over-" + std::to_string(slot), "Over-represented blocks of " + slot_name(slot), over.size(), 28);
    // The longer text beside these bars, with lift, p and q, takes 460 px; codes of six characters
    // leave 960 - 86 - 460 = 414 px for a share of 100%.
    const int left = label_width(over), room = 960 - left - 460;
    const double market = t.market > 0 ? static_cast<double>(t.selected[s]) / t.market : 0;
    // Bars and line use the same scale from 0 to 1, so a bar that passes the line is above the
    // market's share. With 19 of 62 selected, the line stands at 86 + 414 * 19 / 62, about 212.9.
    // The limit of 1 keeps it within the track.
    const double line_x = left + room * std::min(1.0, market);
    out_ += "<text x=\"" + number(line_x, "%.1f") + "\" y=\"18\" text-anchor=\"middle\">market " + market_share(s) +
            "</text>\n";
    for (size_t i = 0; i < over.size(); ++i) {
      const BlockRow& r = *over[i];
      const BlockStats& st = r.stats[s];
      // The first bar starts at 34: the 28 px reserved at the top for the market's label plus the
      // usual margin of 6.
      const int y = static_cast<int>(i) * 36 + 34;
      const std::string tally = format_value(r.tallies[s]);
      out_ += "<g class=\"bar\" data-block=\"" + text(r.block) + "\" data-tally=\"" + tally + "\">";
      code_label(r.block, left - 10, y + 20);
      out_ += "<rect class=\"track\" x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
              std::to_string(room) + "\" height=\"26\"/>";
      // The share is read without a check because the rows come from over_represented_rows, which
      // keeps blocks that have a lift, and a lift is worked out from a share.
      out_ += "<rect class=\"share\" x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
              number(room * std::clamp(*st.share, 0.0, 1.0), "%.1f") + "\" height=\"26\"/>";
      out_ += "<text class=\"value\" x=\"" + std::to_string(left + room + 10) + "\" y=\"" + std::to_string(y + 20) +
              "\">" + tally + " of " + std::to_string(r.size) + " (" + html_escape(format_share(st.share)) +
              "), lift " + format_lift(st.lift) + ", p " + format_p(st.log_p) + ", q " + format_p(st.log_q) +
              "</text></g>\n";
    }
    // The line comes last so that it is painted over the bars. It runs from just below its label
    // to rows * 36 + 36, the full height open_svg gave with its extra 28.
    out_ += "<line class=\"market\" x1=\"" + number(line_x, "%.1f") + "\" y1=\"26\" x2=\"" + number(line_x, "%.1f") +
            "\" y2=\"" + std::to_string(over.size() * 36 + 36) + "\"/>\n</svg>\n</figure>\n";
  }

  // With --diff: a bar right for each block that gained from slot A to slot B, left for
  // each that lost.
  void diff_chart() {
    const std::string a = std::to_string(r_.diff_a), b = std::to_string(r_.diff_b);
    out_ += "<section id=\"diff\">\n<h2>What changed from slot " + a + " to slot " + b + "</h2>\n";
    // A copy, because it is cut to the chart's bars while the report stays as it is. The first
    // rows are kept, so the report must already hold them in the order to be drawn.
    std::vector<DiffRow> rows = r_.diff_rows;
    if (rows.size() > static_cast<size_t>(bars())) rows.resize(bars());
    if (rows.empty()) {
      out_ += "<p class=\"none\">Slots " + a + " and " + b + " tally every block alike.</p>\n</section>\n";
      return;
    }
    out_ += "<figure class=\"chart diff\">\n<figcaption><span class=\"swatch up\"></span> more stocks in slot " + b +
            " than in slot " + a + ", to the right; <span class=\"swatch down\"></span> fewer, to the left."
            "</figcaption>\n";
    size_t longest = 6;
    for (const DiffRow& r : rows) longest = std::max(longest, std::min<size_t>(r.block.size(), kLabelCode));
    // Each side keeps 140 px beyond its longest bar for the numbers written there.
    const int left = static_cast<int>(longest) * 11 + 20, half = (960 - left - 280) / 2;
    const int centre = left + 140 + half;
    // Starting at 1 avoids a division by zero and keeps small changes small: if the largest change
    // is 0.5, its bar fills half of its side.
    double most = 1;
    for (const DiffRow& r : rows) most = std::max(most, std::fabs(double(r.b) - double(r.a)));
    open_svg("diff-chart", "Changes from slot " + a + " to slot " + b, rows.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
      const DiffRow& r = rows[i];
      const double change = double(r.b) - double(r.a), w = half * std::fabs(change) / most;
      const int y = static_cast<int>(i) * 36 + 6;
      // A rectangle is placed by its left edge, so a loss starts at the centre minus its width.
      // With a centre of 523, a half of 297 and a largest change of 4, a change of -2 is 148.5 px
      // wide and starts at 374.5.
      const double x = change >= 0 ? centre : centre - w;
      const std::string value = (change > 0 ? "+" : "") + format_value(static_cast<float>(change)) + " (" +
                                format_value(r.a) + " to " + format_value(r.b) + ")";
      out_ += "<g class=\"bar\" data-block=\"" + text(r.block) + "\" data-change=\"" +
              format_value(static_cast<float>(change)) + "\">";
      code_label(r.block, left - 10, y + 20);
      out_ += "<rect class=\"" + std::string(change >= 0 ? "up" : "down") + "\" x=\"" + number(x, "%.1f") +
              "\" y=\"" + std::to_string(y) + "\" width=\"" + number(w, "%.1f") + "\" height=\"26\"/>";
      // The text stands 8 px beyond the bar's outer end and is anchored on the side facing the
      // bar, so it grows away from it in both directions.
      const double tx = change >= 0 ? centre + w + 8 : centre - w - 8;
      out_ += "<text class=\"value\" x=\"" + number(tx, "%.1f") + "\" y=\"" + std::to_string(y + 20) +
              "\" text-anchor=\"" + (change >= 0 ? "start" : "end") + "\">" + value + "</text></g>\n";
    }
    out_ += "<line class=\"axis\" x1=\"" + std::to_string(centre) + "\" y1=\"0\" x2=\"" + std::to_string(centre) +
            "\" y2=\"" + std::to_string(rows.size() * 36 + 8) + "\"/>\n</svg>\n</figure>\n</section>\n";
  }

  // Both sections are written whether or not there is something to list; an empty one says so in
  // words.
  void notes() {
    out_ += "<section id=\"warnings\">\n<h2>Warnings</h2>\n";
    if (r_.warnings.empty()) {
      out_ += "<p class=\"none\">None: every listed block was read, and every selected stock is in a block.</p>\n";
    } else {
      out_ += "<ul class=\"notes\">\n";
      // Warnings pass through text() like the market's names, so they must still be in the
      // encoding that cp_ reads and not yet be escaped.
      for (const std::string& w : r_.warnings) out_ += "<li>" + text(w) + "</li>\n";
      out_ += "</ul>\n";
    }
    out_ += "</section>\n<section id=\"findings\">\n<h2>Block file findings</h2>\n";
    if (r_.findings.empty()) {
      out_ += "<p class=\"none\">None: every block file reads as the plug-in expects.</p>\n";
    } else {
      out_ += "<ul class=\"notes\">\n";
      for (const Finding& f : r_.findings) {
        out_ += "<li><code>" + text(f.block) + "</code>: " + text(f.detail) + "</li>\n";
      }
      out_ += "</ul>\n";
    }
    out_ += "</section>\n";
  }

  // A cell that sorts by `value` (a number) where scripts run.
  static std::string cell(const std::string& shown, const std::string& value) {
    // `shown` is escaped here but `value` is not: it must be a plain number, which the sort script
    // also needs, as it converts data-v before comparing.
    return "<td data-v=\"" + value + "\">" + html_escape(shown) + "</td>";
  }

  // A p or q cell, sorting by its logarithm; an undefined one last, with `why` as its title.
  static std::string probability_cell(const std::optional<double>& log_p, const std::string& why) {
    // The logarithm orders cells as p itself does, yet tells apart values that would both be shown
    // or stored as 0. A probability's logarithm is at most 0, so the 1 given to an undefined one
    // places it after all others in ascending order.
    if (log_p) return cell(format_p(log_p), number(*log_p, "%.9g"));
    return "<td data-v=\"1\"" + (why.empty() ? std::string() : " title=\"" + html_escape(why) + "\"") + ">-</td>";
  }

  void table() {
    const TallyTable& t = r_.table;
    // With a single slot the headings need no number: "Tally" and "Share" instead of "Slot 1" and
    // "Share 1".
    const bool one = t.slots.size() == 1;
    out_ += "<section id=\"table\">\n<h2>Every block</h2>\n<table id=\"tallies\">\n<thead><tr><th scope=\"col\">Rank"
            "</th><th scope=\"col\" class=\"code\">Block</th>";
    for (int32_t slot : t.slots) {
      out_ += "<th scope=\"col\">" + (one ? std::string("Tally") : "Slot " + std::to_string(slot)) + "</th>";
    }
    out_ += "<th scope=\"col\">Size</th>";
    for (int32_t slot : t.slots) {
      const std::string suffix = one ? "" : " " + std::to_string(slot);
      out_ += "<th scope=\"col\">Share" + suffix + "</th><th scope=\"col\">Lift" + suffix + "</th><th scope=\"col\">p" +
              suffix + "</th><th scope=\"col\">q" + suffix + "</th>";
    }
    out_ += "</tr></thead>\n<tbody>\n";
    // Cells must follow the order of the headings: rank, block, a tally per slot, size, then
    // share, lift, p and q for each slot. The script sorts by a cell's position, so a cell left
    // out would shift every later column of its row.
    for (const BlockRow& r : t.rows) {
      out_ += "<tr>" + cell(std::to_string(r.rank), std::to_string(r.rank)) + "<td class=\"code\">" + text(r.block) +
              "</td>";
      for (float v : r.tallies) out_ += cell(format_value(v), number(v));
      out_ += cell(std::to_string(r.size), std::to_string(r.size));
      for (size_t s = 0; s < r.stats.size(); ++s) {
        const BlockStats& st = r.stats[s];
        // An undefined share or lift sorts as -1, below a real 0, so that a block without one is
        // not mixed with blocks that have none of their stocks selected.
        out_ += cell(format_share(st.share), st.share ? number(*st.share) : "-1");
        out_ += cell(format_lift(st.lift), st.lift ? number(*st.lift) : "-1");
        // An undefined p sorts after every defined one, and says why where it is shown.
        const std::string why = st.impossible == Impossible::kNo ? "" : impossible_reason(st.impossible, r.size, t.selected[s]);
        out_ += probability_cell(st.log_p, why);
        out_ += probability_cell(st.log_q, why);
      }
      out_ += "</tr>\n";
    }
    out_ += "</tbody>\n</table>\n</section>\n";
  }

  const HtmlReport& r_;
  const CodePage& cp_;
  std::string out_;
};

}  // namespace

// Covers element text and attribute values in either kind of quote. Bytes of multibyte characters
// pass through unchanged, so the input must already be UTF-8.
std::string html_escape(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\t': case '\n': case '\r': out += c; break;
      default:
        // Control characters that HTML does not allow become U+FFFD, the replacement character.
        // The cast matters where char is signed: without it each byte from 0x80 up would be
        // negative, count as below 0x20 and be replaced, ruining all text beyond ASCII.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += "\xEF\xBF\xBD";
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string format_utc(int64_t t) {
  // Days to a civil date (proleptic Gregorian), so no C library's time zone has a say.
  int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  // The days are rounded down, also before 1970, so the seconds stay between 0 and 86399. For t =
  // -1, days is -1 and secs is 86399, giving 1969-12-31 23:59; the seconds themselves are not
  // printed.
  const int64_t secs = t - days * 86400;
  // Moves day 0 from 1970-01-01 to 0000-03-01. With years that begin in March, a leap day is the
  // last day of its year and does not disturb the months before it.
  days += 719468;
  // An era is 400 years, or 146097 days, after which the calendar repeats. The subtraction makes
  // the division round down for days before day 0.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  // Takes out the leap days before dividing by 365. For 2000-02-29, day 11016 since 1970, the
  // shifted day is 730484: era 4, doe 146096, yoe 145999 / 365 = 399 and doy 365, the last day of
  // a leap year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and 153 is the length of five months from March to July.
  // Continuing with doy 365: mp is 1827 / 153 = 11, day is 365 - 337 + 1 = 29 and month is 2.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so they add 1: 399 + 1600 + 1 =
  // 2000.
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld UTC", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(secs / 3600),
                static_cast<long long>(secs / 60 % 60));
  return text;
}

// The Page lives for this one call, so its references to the arguments stay valid and its buffer
// starts empty.
std::string render_html(const HtmlReport& report, const CodePage& code_page) {
  return Page(report, code_page).render();
}

std::string render_html(const ReportModel& m, const CodePage& code_page) {
  HtmlReport page;
  page.market_folder = m.market_folder;
  page.slots = m.slots;
  // An empty version leaves the text that HtmlReport starts with, so the header's entry is not
  // overwritten with nothing.
  if (!m.plugin_version.empty()) page.plugin_version = m.plugin_version;
  page.date = m.date;
  // The table is taken without a limit because the page lists every block; m.top limits just the
  // number of bars in the charts.
  page.table = m.ranked(0);
  page.bars = m.top;
  page.q_level = m.q_level;
  if (m.view == View::kDiff) {
    page.diff = true;
    page.diff_a = m.diff_a;
    page.diff_b = m.diff_b;
    // Differences are worked out from the full table, so a block outside the top ranks can still
    // appear; diff_chart cuts them to its bars.
    page.diff_rows = m.diff_rows(page.table);
  }
  page.warnings = m.warnings;
  page.findings = m.findings;
  return render_html(page, code_page);
}

}  // namespace varnel_sim
