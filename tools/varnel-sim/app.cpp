#include "app.h"

#include <chrono>
#include <memory>
#include <new>

#include "common/messages.h"
#include "common/text.h"
#include "diagnosis/findings.h"
#include "diagnosis/market.h"
#include "diagnosis/reach.h"
#include "diagnosis/warnings.h"
#include "engine/block_code.h"
#include "input/host_folder.h"
#include "report/csv.h"
#include "report/html.h"
#include "report/json.h"
#include "report/model.h"
#include "report/output.h"
#include "report/text.h"
#include "session/runner.h"

namespace varnel_sim {

namespace {

// One run: the parts in the order of a session, each step's failure its exit code.
class Tool {
 public:
  Tool(const Options& options, Host& host)
      : o_(options), host_(host), messages_(host, options.quiet), folder_(options, host, messages_),
        runner_(options, host, progress_, timings_) {}

  int run() {
    folder_.locate();
    if (int rc = refuse_targets(o_, in(), host_, messages_); rc >= 0) return rc;
    if (int rc = folder_.read_block_list(); rc >= 0) return rc;
    if (o_.check ? folder_.has_stock_lists() : o_.stock_views.empty()) {
      if (int rc = folder_.read_stock_list_files(); rc >= 0) return rc;
    }
    host_.session_started(progress_);
    struct Ended {
      Host& host;
      ~Ended() { host.session_ended(); }
    } ended{host_};
    return o_.check ? check() : session();
  }

 private:
  using Clock = Timings::Clock;

  const HostInput& in() const { return folder_.input(); }

  void read_block_files(bool show) {
    Timings::timed(timings_.reading, [&] { folder_.read_block_files(progress_, show); });
  }

  // The market as the plug-in gathered it: every check, warning and statistic reads it.
  void gather_as_the_plugin_does() {
    progress_.phase = "checking the block files";
    gathering_ = varnel_sim::simulate_gathering(in().blocks);
    market_ = std::make_unique<Market>(in().blocks, gathering_);
  }

  // A first line that no gathered block lists (and that holds no digit) is a header.
  int read_stock_lists() {
    return folder_.read_stock_lists([&](const std::string& code) -> bool { return market_->listed({code}, false)[0]; });
  }

  // --check: no session; every finding about the block files. Stock lists, when given or
  // beside the simulator, let it compare their spelling.
  int check() {
    read_block_files(true);
    gather_as_the_plugin_does();
    if (folder_.has_stock_lists()) {
      if (int rc = read_stock_lists(); rc >= 0) return rc;
    }
    ReportModel model = base_model(View::kCheck);
    model.findings = block_findings(in(), *market_);
    model.files_read = files_read(in().blocks);
    if (!model.findings.empty()) messages_.count(plural(model.findings.size(), "finding", "findings"));
    return finish(model);
  }

  // The plug-in gathers while the simulator reads the same block files: under Wine the
  // two readings overlap in part (in all 2,141 -> 1,761 ms at 3,000 blocks). What either
  // finds is said in the order of a run that read first, then loaded and gathered.
  int session() {
    int rc = kExitDone;
    std::string error;
    // A failed load is not reported yet: rc and error keep it until the block files and stock
    // lists have been read, so a stock list failure is returned ahead of it.
    const bool loaded = runner_.load(in().plugin_path, rc, error);
    bool ran = true;
    if (loaded) {
      ran = runner_.gather_while(in().block_list.codes, [&] { folder_.read_block_files(progress_, false); }, error);
    } else {
      read_block_files(true);
    }
    gather_as_the_plugin_does();
    if (o_.stock_views.empty()) {
      // This rc is a variable of its own; the load's code in the outer rc survives for the return
      // below.
      if (int rc = read_stock_lists(); rc >= 0) return rc;
    }
    if (!loaded) return messages_.fail(rc, error);
    // When gathering has failed, the short circuit skips the run and leaves the gathering's
    // message in error.
    ran = ran && runner_.run(in().block_list.codes, in().slots, error);
    progress_.phase = "checking the tallies";
    // Unloading comes before the test of ran, so a failed run also unloads the plug-in before its
    // failure is reported.
    runner_.unload();
    if (!ran) return messages_.fail(kExitContract, error);
    return report_session();
  }

  int report_session() {
    const Answers& answers = runner_.answers();
    const Market& market = *market_;
    Reach reach(in(), market);
    ReportModel model = base_model(o_.stock_views.empty() ? (o_.diff ? View::kDiff : View::kTallies) : View::kStocks);
    model.matches = reach.stock_matches(o_.stock_views, answers);
    for (const std::string& stock : o_.stock_views) model.stock_notes.push_back(stock_note(market, stock));
    reach.check_slots(answers);
    if (const std::string unread = reach.verdict(host_); !unread.empty()) return messages_.fail(kExitInput, unread);
    say_session_warnings(o_, in(), market, answers, messages_);
    model.table = tally_table(answers);
    if (o_.stock_views.empty()) add_block_stats(market, model.table);
    model.warnings = messages_.warnings();
    if (!o_.html.empty()) {
      model.findings = block_findings(in(), market);
      if (int rc = write_target(o_.html, "the HTML report", render_html(model, host_.code_page()), ReportText::kUtf8,
                                   host_, messages_); rc >= 0) {
        return rc;
      }
    }
    return finish(model);
  }

  // A block code is never filed; a stock that only a letter case would find gets the hint
  // a session gives, with a member spelled so.
  static StockNote stock_note(const Market& market, const std::string& stock) {
    StockNote note;
    note.block_code = varnel::is_block_code(stock);
    if (note.block_code) return note;
    note.other_case = market.unlisted({stock}).case_only > 0;
    const std::vector<CaseVariant> variants = market.case_variants({stock});
    if (note.other_case && !variants.empty()) note.as = variants.front();
    return note;
  }

  TallyTable tally_table(const Answers& answers) const {
    TallyTable table;
    table.slots = answers.slots;
    // Turns the answers from one vector per slot into one row per block: two slots with three
    // blocks each become three rows of two tallies. Each vector must hold a value for every code
    // of the block list, in the same order, since tallies[i] is not range-checked.
    for (size_t i = 0; i < in().block_list.codes.size(); ++i) {
      BlockRow row{in().block_list.codes[i], {}, 0};
      for (const std::vector<float>& tallies : answers.tallies) row.tallies.push_back(tallies[i]);
      table.rows.push_back(std::move(row));
    }
    return table;
  }

  // Each block's size, and per slot its share, lift and p against the market's stocks.
  void add_block_stats(const Market& market, TallyTable& table) const {
    std::vector<int64_t> selected;
    for (const SlotLists& s : in().slots) {
      std::vector<std::string> stocks;
      // The slot's lists are joined as they are, so a stock that stands in two of them is passed
      // to market.selected twice.
      for (const CodeList* l : s.lists) stocks.insert(stocks.end(), l->codes.begin(), l->codes.end());
      selected.push_back(market.selected(stocks));
    }
    add_stats(table, market.sizes(), market.stocks(), selected);
  }

  ReportModel base_model(View view) const {
    ReportModel m;
    m.view = view;
    m.plugin_version = in().plugin_version;
    m.block_codes = in().block_list.codes.size();
    for (const SlotLists& s : in().slots) {
      ReportSlot slot{s.slot, {}};
      for (size_t i = 0; i < s.lists.size(); ++i) {
        slot.lists.push_back({s.lists[i]->source, s.lists[i]->codes.size(), s.given[i] != s.slot ? s.given[i] : 0});
      }
      m.slots.push_back(slot);
    }
    m.stock_codes = in().stock_codes();
    m.passes = o_.passes, m.threads = o_.threads, m.bars = o_.bars;
    m.sort = o_.sort, m.top = o_.top, m.stats = o_.stats, m.q_level = o_.q_level, m.csv_head = o_.csv_head;
    m.diff_a = as_passed(o_.diff_a), m.diff_b = as_passed(o_.diff_b);
    m.stocks = o_.stock_views;
    m.market_folder = in().folder;
    m.date = format_utc(host_.unix_time());
    return m;
  }

  int finish(ReportModel& model) {
    model.warnings = messages_.warnings();
    const std::string text = o_.format == Format::kCsv    ? render_csv(model)
                             : o_.format == Format::kJson ? render_json(model, host_.code_page())
                                                          : render_text(model);
    const ReportText form = o_.format == Format::kJson ? ReportText::kUtf8 : ReportText::kCodePage;
    if (int rc = write_target(o_.output, "the report", text, form, host_, messages_); rc >= 0) return with_timings(rc);
    return with_timings(o_.strict && !messages_.warnings().empty() ? kExitWarnings : kExitDone);
  }

  // --timings: the run's wall-clock time, split into what the simulator waited for (the
  // block files, the plug-in) and its own work (lists, checks, the report).
  int with_timings(int exit_code) {
    if (!o_.timings) return exit_code;
    const auto ms = [](Clock::duration d) {
      return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
    };
    const Timings& t = timings_;
    const Clock::duration all = Clock::now() - started_;
    const std::string overlap = t.at_once > Clock::duration::zero() ? " (" + ms(t.at_once) + " of it while the plug-in gathered)" : "";
    host_.error_line("varnel-sim: timings: " + plural(in().blocks.size(), "block file", "block files") + " read in " +
                     ms(t.reading) + overlap + "; " + plural(progress_.calls_done.load(), "plug-in call", "plug-in calls") +
                     " in " + ms(t.calling) + ", loading and unloading " + ms(t.loading) + "; the simulator's own work " +
                     ms(all - t.reading - t.calling - t.loading + t.at_once) + "; " + ms(all) + " in all");
    return exit_code;
  }

  const Options& o_;
  Host& host_;
  const Clock::time_point started_ = Clock::now();
  Messages messages_;
  Progress progress_;
  Timings timings_;
  HostFolder folder_;
  SessionRunner runner_;
  Gathering gathering_;
  std::unique_ptr<Market> market_;
};

}  // namespace

int run_tool(const Options& options, Host& host) {
  try {
    // Building the Tool inside the try block covers its constructor too. Unwinding destroys it
    // before the handler runs, so the session has already ended when the message is written. Other
    // exception types pass through to the caller.
    Tool tool(options, host);
    return tool.run();
  } catch (const std::bad_alloc&) {
    host.error_line("varnel-sim: out of memory (a smaller --bars or shorter lists need less)");
    return kExitNoMemory;
  }
}

}  // namespace varnel_sim
