/*
 * Builds the report as a single JSON object and returns it as text indented by two spaces with a
 * line end. render_json() wraps the model in a short-lived Document, whose render() puts the
 * header keys into doc_, lets the view choose which section to add, and closes with the warnings.
 * The section methods return nothing and share doc_, each filling its own top-level key. Values
 * kept per slot are objects keyed by the slot number as a string.
 */
#include "report/json.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "common/options.h"

namespace varnel_sim {

namespace {

using nlohmann::json;

// A tally as JSON: a whole number as an integer, as the table shows it; anything else a
// plug-in might write as it is.
json tally_json(float value) {
  // The 1e15 bound is tested before the cast, since converting a float outside the range of
  // int64_t is undefined. So 3.0 becomes 3, while 2.5 and 1e20 stay floating.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15f) return static_cast<int64_t>(value);
  // The float widens to a double, so 0.1f shows its extra digits, 0.10000000149011612. NaN and the
  // infinities also end here, and the library dumps them as null.
  return value;
}

class Document {
 public:
  Document(const ReportModel& m, const CodePage& code_page) : m_(m), cp_(code_page) {}

  std::string render() {
    // Must come first: header() assigns doc_ as a whole and would wipe out a section added before
    // it.
    header();
    switch (m_.view) {
      case View::kCheck:
        findings();
        return doc_.dump(2) + "\n";  // the findings are the document: no warnings beside them
      case View::kStocks: stocks(); break;
      case View::kDiff: diff(); break;
      case View::kTallies: tallies(); break;
    }
    // Set even with no warnings, so outside --check a script finds an array here, if an empty one.
    doc_["warnings"] = json::array();
    for (const std::string& w : m_.warnings) doc_["warnings"].push_back(utf8(w));
    return doc_.dump(2) + "\n";
  }

 private:
  // dump() throws on a string that is not valid UTF-8, so ANSI text has to pass through here
  // before it enters doc_.
  std::string utf8(const std::string& ansi) const { return cp_.to_utf8(ansi); }

  void header() {
    doc_ = {{"version", kVersion},
            {"plugin_version", m_.plugin_version.empty() ? json(nullptr) : json(m_.plugin_version)},
            {"blocks", m_.block_codes}};
    doc_["slots"] = json::array();
    for (const ReportSlot& s : m_.slots) {
      json lists = json::array();
      for (const ReportList& l : s.lists) {
        json list = {{"list", utf8(l.source)}, {"codes", l.codes}};
        if (l.given != 0) list["given_slot"] = l.given;  // the number given, which the host's float rounds
        lists.push_back(list);
      }
      doc_["slots"].push_back({{"slot", s.slot}, {"lists", lists}});
    }
  }

  void findings() {
    doc_["findings"] = json::array();
    for (const Finding& f : m_.findings) {
      doc_["findings"].push_back({{"block", utf8(f.block)}, {"finding", kind_name(f.kind)}, {"detail", utf8(f.detail)}});
    }
  }

  void stocks() {
    doc_["stocks"] = json::array();
    for (size_t k = 0; k < m_.stocks.size(); ++k) {
      const std::string& stock = m_.stocks[k];
      json blocks = json::array();
      // The matches are scanned anew for each stock, comparing the ANSI codes before any
      // conversion. A stock without matches keeps an empty "blocks" array, and one given twice
      // gets two full entries.
      for (const StockMatch& m : m_.matches) {
        if (m.stock != stock) continue;
        json members = json::array();
        for (const std::string& member : m.members) members.push_back({{"member", utf8(member)}, {"match", match_kind(stock, member)}});
        blocks.push_back({{"block", utf8(m.block)}, {"members", members}});
      }
      json entry = {{"stock", utf8(stock)}, {"blocks", blocks}};
      // Notes pair with stocks by index. A stock past the end of the notes gets a default one,
      // which adds no key.
      const StockNote note = k < m_.stock_notes.size() ? m_.stock_notes[k] : StockNote();
      if (note.block_code) entry["block_code"] = true;  // never filed in collect mode
      // Written only when the stock was found in no block. The value has two shapes a reader must
      // handle: plain true when no member spelling is known, else an object with the member and
      // its block.
      if (note.other_case && blocks.empty()) {
        entry["other_case"] = note.as.member.empty() ? json(true)
                                                     : json({{"member", utf8(note.as.member)}, {"block", utf8(note.as.block)}});
      }
      doc_["stocks"].push_back(entry);
    }
  }

  void diff() {
    doc_["diff"] = json::array();
    // Ranking comes first, so the differences follow the order asked for and the limit of --top.
    // With slots 3 and 7 a row has the keys "block", "3" and "7".
    for (const DiffRow& r : m_.diff_rows(m_.ranked(m_.top))) {
      doc_["diff"].push_back({{"block", utf8(r.block)},
                              {std::to_string(m_.diff_a), tally_json(r.a)},
                              {std::to_string(m_.diff_b), tally_json(r.b)}});
    }
  }

  // A probability and its base-10 logarithm, which keeps the digits of one too small
  // for a double; null where undefined.
  static json probability(const std::optional<double>& log_p) { return log_p ? json(std::exp(*log_p)) : json(nullptr); }
  // The stored logarithm is natural, and dividing by ln 10 changes its base: -1000 becomes about
  // -434.29, where probability() can only give 0.
  static json log10(const std::optional<double>& log_p) {
    return log_p ? json(*log_p / std::log(10.0)) : json(nullptr);
  }

  // The row's tallies and stats run parallel to table.slots, so index i must mean the same slot in
  // all of them. The objects start as json::object() because a default json would dump as null
  // when there are no slots.
  json row(const TallyTable& table, const BlockRow& r) const {
    json by_slot = json::object(), share = json::object(), lift = json::object(), p = json::object(),
         log10_p = json::object(), q = json::object(), log10_q = json::object(), undefined = json::object();
    for (size_t i = 0; i < table.slots.size(); ++i) {
      const std::string slot = std::to_string(table.slots[i]);
      const BlockStats& st = r.stats[i];
      by_slot[slot] = tally_json(r.tallies[i]);
      share[slot] = st.share ? json(*st.share) : json(nullptr);
      lift[slot] = st.lift ? json(*st.lift) : json(nullptr);
      p[slot] = probability(st.log_p);
      log10_p[slot] = log10(st.log_p);
      q[slot] = probability(st.log_q);
      log10_q[slot] = log10(st.log_q);
      if (st.impossible != Impossible::kNo) undefined[slot] = impossible_reason(st.impossible, r.size, table.selected[i]);
    }
    json out = {{"rank", r.rank}, {"block", utf8(r.block)}, {"tally", by_slot}, {"size", r.size}, {"share", share},
                {"lift", lift},   {"p", p},                 {"log10_p", log10_p}, {"q", q},       {"log10_q", log10_q}};
    if (!undefined.empty()) out["p_undefined"] = undefined;  // why p and q are null
    return out;
  }

  void tallies() {
    const TallyTable table = m_.ranked(m_.top);
    doc_["market"] = {{"stocks", table.market}, {"selected", json::object()}, {"tested", json::object()}};
    for (size_t i = 0; i < table.slots.size(); ++i) {
      doc_["market"]["selected"][std::to_string(table.slots[i])] = table.selected[i];
      doc_["market"]["tested"][std::to_string(table.slots[i])] = table.tested[i];
    }
    doc_["tallies"] = json::array();
    for (const BlockRow& r : table.rows) doc_["tallies"].push_back(row(table, r));
  }

  // Both are references, so the model and the code page must outlive the Document.
  const ReportModel& m_;
  const CodePage& cp_;
  json doc_;
};

}  // namespace

std::string render_json(const ReportModel& model, const CodePage& code_page) {
  return Document(model, code_page).render();
}

}  // namespace varnel_sim
