// dll_refresh_bench.exe — what a host's refresh costs through the shipped Varnel1.dll: the
// made-up markets of market.h laid out as block files beside this program, the module
// loaded with LoadLibraryA and driven through its export only, every phase timed with
// QueryPerformanceCounter. Run by bench/run_dll_bench.sh (a benchmark, so never by ctest;
// --markets tiny is a quick check that it still answers).
//
//   dll_refresh_bench.exe <path of Varnel1.dll> [--markets W,W4] [--reps 20] [--sessions 3]
//                         [--compare <path of another Varnel1.dll> [--cold-rounds N]]
//                         [--null <path of NullPlugin.dll>]
//
// Markets: tiny (60 blocks, 220 stocks), W (1,500 / 5,500), W2, W4 and W8 (two, four and
// eight times W, with blocks of the same sizes), BIG (market.h's big market: 12,000 blocks
// of 5 to 500 members from 100,000 stocks, about 3M memberships, every stock collected).
// For each market, --sessions fresh loads each time
//   reading files   = the floor under gathering: every block file opened, sized and read
//                     whole by this program, as the plug-in reads it, without the module,
//   gathering       = a pass over the block list + the call that completes the catalogue,
//   cold refresh    = that completing call + the first collect pass + the first query pass;
// then, in the first load, --reps times each
//   steady refresh  = a collect pass over the selection into slot 1 (mode 0, lifetime 0)
//                     + a query pass over every block (mode 1),
//   churned refresh = the same, alternating between two selections in which one stock in
//                     ten is replaced (they differ from each other in a fifth),
// and the private bytes the load gained by the end of the steady refreshes, beside the
// sizes of the catalogue and the slot text it must keep in any case, and how much of them
// is freed heap space the heap keeps for reuse (the rest is what the module holds).
// With --compare <path of another Varnel1.dll>, both modules are then loaded side by side
// in one more session each, and their steady refreshes alternate, round by round (which
// goes first alternating too), so that two builds are compared on the same load of the
// machine: each one's median and the median of the per-round ratios; then --cold-rounds
// rounds (default: as many as --sessions) load each in turn and time its gathering and its
// cold refresh, the same way.
// With --null <path of NullPlugin.dll> (bench/null_plugin.c, which does none of the work),
// both are then loaded side by side and their steady refreshes alternate round by round on
// the same calls: the time per call of each, and this module's over the null's, so that
// the plug-in's own cost reads as a multiple of the calls' (bench/run_dll_bench.sh passes
// it); the growth table then gives the time per call at W4 or W8 over W, the null's too (a
// run is to be trusted when the null's stays about 1.0).
// Every answer is checked against the tallies worked out from the market's member lists,
// and the sum of all tallies per refresh is printed, so that two builds of the DLL can be
// compared for equal answers as well as for speed. Exits 0 when every answer was exact and
// every call kept the contract, 1 otherwise.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/plugin_host.h"
#include "tests/support/exe_dir.h"
#include "tests/support/market.h"
#include "tests/support/market_tallies.h"

using namespace varnel::testing;
using namespace varnel::e2e;

namespace {

struct MarketSize {
  const char* name;
  int blocks;
  int stocks;
};
// BIG is market.h's big market (12,000 blocks of 5 to 500 members from 100,000 stocks,
// every stock collected), the others make_market's.
constexpr MarketSize kMarkets[] = {{"tiny", 60, 220},    {"W", 1500, 5500},    {"W2", 3000, 11000},
                                   {"W4", 6000, 22000}, {"W8", 12000, 44000}, {"BIG", 12000, 100000}};

double now_ms() {
  static const double ticks_per_ms = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / ticks_per_ms;
}

struct Timings {
  std::vector<double> runs;
  void add(double ms) { runs.push_back(ms); }
  double median() const {
    std::vector<double> v = runs;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double min() const { return runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end()); }
};

// Every block file opened with read sharing, sized and read in one call, the plug-in's way.
double read_block_files_ms(const HostFolder& folder, const Market& market) {
  std::string bytes;
  const double start = now_ms();
  for (const std::string& b : market.blocks) {
    HANDLE file = CreateFileA(folder.block_file(b).string().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    const DWORD size = SetFilePointer(file, 0, nullptr, FILE_END);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    bytes.resize(size);
    DWORD got = 0;
    if (size > 0) ReadFile(file, &bytes[0], size, &got, nullptr);
    CloseHandle(file);
  }
  return now_ms() - start;
}

// The figures of one market, by name.
using Figures = std::map<std::string, Timings>;

// One market's session through the module: the calls of each phase, with the answers of the
// query pass compared to the slot model's.
class Session {
 public:
  Session(const Market& market, VarnelEntry entry) : market_(market), host_(entry), model_(market) {}

  void gather_pass() {
    for (const std::string& b : market_.blocks) host_.call(b, 1, 1, 0);
  }
  void complete() { host_.call(market_.blocks.front(), 1, 1, 0); }
  void collect_pass(const std::vector<uint32_t>& selection) {
    for (uint32_t s : selection) host_.call(market_.stocks[s], 1, 0, 0);
  }
  void query_pass() {
    answers_.resize(market_.blocks.size());
    for (size_t b = 0; b < market_.blocks.size(); ++b) answers_[b] = host_.call(market_.blocks[b], 1, 1, 0);
  }
  // After the timed passes: the model files the same selection; gives the sum of the
  // answers, and counts a refresh whose answers differ from the model's.
  long long check(const std::vector<uint32_t>& selection) {
    for (uint32_t s : selection) model_.file(s);
    long long sum = 0;
    bool exact = true;
    for (size_t b = 0; b < answers_.size(); ++b) {
      sum += static_cast<long long>(answers_[b]);
      exact &= answers_[b] == static_cast<float>(model_.tally(b));
    }
    if (!exact) ++wrong_refreshes_;
    return sum;
  }

  long long wrong_refreshes() const { return wrong_refreshes_; }
  long long broken_calls() const { return host_.broken_calls(); }
  void watch_bars(bool on) { host_.watch_bars(on); }

 private:
  const Market& market_;
  HostCaller host_;
  SlotModel model_;
  std::vector<float> answers_;
  long long wrong_refreshes_ = 0;
};

struct Options {
  std::vector<std::string> markets{"W"};
  int reps = 20;
  int sessions = 3;
  std::string compare;  // another build of the module, timed side by side
  int cold_rounds = -1;  // loads of each of the two in turn; -1: as many as --sessions
  std::string null;     // the null plug-in, the floor under the calls
};

// The times of two builds taken by turns, and each round's ratio of this one's to the other's.
struct Turns {
  Timings mine, other, ratio;
  void add(double mine_ms, double other_ms) {
    mine.add(mine_ms);
    other.add(other_ms);
    ratio.add(mine_ms / other_ms);
  }
  void print(const char* title) const {
    std::printf("  %-30s median ms     min ms\n", title);
    std::printf("    this module               %12.3f %10.3f\n", mine.median(), mine.min());
    std::printf("    --compare module          %12.3f %10.3f\n", other.median(), other.min());
    std::printf("    this over --compare: %.3fx (median of %zu rounds' ratios)\n", ratio.median(), ratio.runs.size());
  }
};

// Steady refreshes of `a` and `b` after one warm-up each, round by round, the one that
// goes first alternating, so that both meet the same load of the machine: each round's
// two times in ms, times `scale`. `b`'s answers are checked only when `check_b`.
Turns steady_by_turns(Session& a, Session& b, const Market& market, int reps, double scale, bool check_b) {
  for (Session* s : {&a, &b}) {
    s->gather_pass();
    s->complete();
    s->collect_pass(market.selection);
    s->query_pass();
  }
  Turns turns;
  for (int rep = 0; rep < reps; ++rep) {
    double t[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const int which = (rep + k) % 2;
      Session& s = which == 0 ? a : b;
      const double start = now_ms();
      s.collect_pass(market.selection);
      s.query_pass();
      t[which] = (now_ms() - start) * scale;
      if (which == 0 || check_b) s.check(market.selection);
    }
    turns.add(t[0], t[1]);
  }
  return turns;
}

// The steady refreshes of two loaded builds, alternating round by round.
bool compare_steady(const char* dll, const Market& market, const Options& options) {
  Plugin mine(dll), other(options.compare.c_str());
  if (!mine.loaded() || !other.loaded() || mine.module() == other.module()) {
    std::printf("cannot load both %s and %s side by side\n", dll, options.compare.c_str());
    return false;
  }
  Session a(market, mine.entry()), b(market, other.entry());
  const Turns turns = steady_by_turns(a, b, market, options.reps, 1.0, true);
  turns.print("side by side, steady refresh");
  return a.wrong_refreshes() == 0 && b.wrong_refreshes() == 0 && a.broken_calls() == 0 && b.broken_calls() == 0;
}

// The steady refreshes of this module and of the null plug-in on the same calls, by turns
// round by round as in compare_steady: each one's time per call, and the median of the
// rounds' ratios. Gives this module's median time per call, or a negative number when it
// answered wrong.
double compare_null(const char* dll, const Market& market, const Options& options, Figures& figures) {
  Plugin mine(dll), floor(options.null.c_str());
  if (!mine.loaded() || !floor.loaded()) {
    std::printf("cannot load both %s and the null plug-in %s\n", dll, options.null.c_str());
    return -1;
  }
  Session a(market, mine.entry()), n(market, floor.entry());
  // The host's own work per call kept to what any host does.
  for (Session* s : {&a, &n}) s->watch_bars(false);
  const double calls = static_cast<double>(market.selection.size() + market.blocks.size());
  const Turns turns = steady_by_turns(a, n, market, std::max(options.reps, 5), 1e6 / calls, false);
  for (size_t i = 0; i < turns.mine.runs.size(); ++i) {
    figures["ns per call"].add(turns.mine.runs[i]);
    figures["null ns per call"].add(turns.other.runs[i]);
  }
  std::printf("  by turns with the null plug-in, steady refresh, ns per call (%.0f calls a refresh)\n", calls);
  std::printf("    this module               %12.1f (min %.1f)\n", turns.mine.median(), turns.mine.min());
  std::printf("    null plug-in              %12.1f (min %.1f)\n", turns.other.median(), turns.other.min());
  std::printf("    this over the null: %.2fx (median of %zu rounds' ratios)\n", turns.ratio.median(), turns.ratio.runs.size());
  const bool ok = a.wrong_refreshes() == 0 && a.broken_calls() == 0 && n.broken_calls() == 0;
  return ok ? turns.mine.median() : -1;
}

// The gathering and cold refreshes of two builds, by turns: each round loads one, times
// its gathering and its cold refresh, unloads it, and then does the same with the other
// (which goes first alternating), so that both meet the same load of the machine and the
// same state of the process.
bool compare_cold(const char* dll, const Market& market, const Options& options) {
  Turns gathering, cold;
  bool ok = true;
  for (int round = 0; round < options.cold_rounds; ++round) {
    double gather_ms[2] = {0, 0}, cold_ms[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const int which = (round + k) % 2;
      Plugin plugin(which == 0 ? dll : options.compare.c_str());
      if (!plugin.loaded()) {
        std::printf("cannot load %s\n", which == 0 ? dll : options.compare.c_str());
        return false;
      }
      Session s(market, plugin.entry());
      const double t0 = now_ms();
      s.gather_pass();
      const double t1 = now_ms();
      s.complete();
      const double t2 = now_ms();
      s.collect_pass(market.selection);
      s.query_pass();
      const double t3 = now_ms();
      gather_ms[which] = t2 - t0;
      cold_ms[which] = t3 - t1;
      s.check(market.selection);
      ok &= s.wrong_refreshes() == 0 && s.broken_calls() == 0;
    }
    gathering.add(gather_ms[0], gather_ms[1]);
    cold.add(cold_ms[0], cold_ms[1]);
  }
  gathering.print("by turns, gathering");
  cold.print("by turns, cold refresh");
  return ok;
}

bool run_market(const char* dll, const MarketSize& size, const Options& options, Figures& figures) {
  const Market market = std::string(size.name) == "BIG" ? make_big_market(7) : make_market(size.blocks, size.stocks, 7);
  const std::vector<uint32_t> churned[2] = {churned_selection(market, 0), churned_selection(market, 5)};

  // The texts the plug-in keeps, in the sizes of the catalogue's lines and the slot's entries.
  long long memberships = 0, file_bytes = 0, catalogue_bytes = 0;
  std::vector<int> blocks_of(market.stocks.size(), 0);
  HostFolder folder(exe_dir());
  for (size_t b = 0; b < market.blocks.size(); ++b) {
    const std::string bytes = block_file_bytes(market, b);
    if (!folder.write_block(market.blocks[b], bytes)) {
      std::printf("cannot write the block files\n");
      return false;
    }
    file_bytes += static_cast<long long>(bytes.size());
    memberships += static_cast<long long>(market.members[b].size());
    for (uint32_t s : market.members[b]) {
      catalogue_bytes += static_cast<long long>(market.stocks[s].size()) + 1;
      ++blocks_of[s];
    }
    catalogue_bytes += static_cast<long long>(market.blocks[b].size()) + 3;
  }
  long long slot_bytes = 0;
  for (uint32_t s : market.selection) {
    slot_bytes += 8LL * blocks_of[s] + static_cast<long long>(market.stocks[s].size()) + 1;
  }
  std::printf("\nmarket %s: %zu blocks, %zu of %zu stocks collected, %lld memberships; block files %.2f MB, "
              "catalogue %.2f MB, slot text %.2f MB\n",
              size.name, market.blocks.size(), market.selection.size(), market.stocks.size(), memberships,
              file_bytes / 1e6, catalogue_bytes / 1e6, slot_bytes / 1e6);

  long long wrong = 0, broken = 0, held_bytes = 0, kept_free_bytes = 0, loaded_bytes = 0, peak_bytes = 0;
  long long steady_sum = 0, churned_sum[2] = {0, 0};
  for (int session = 1; session <= options.sessions; ++session) {
    Plugin plugin(dll);
    if (!plugin.loaded()) {
      std::printf("cannot load %s (error %lu)\n", dll, GetLastError());
      return false;
    }
    figures["reading files"].add(read_block_files_ms(folder, market));
    Session s(market, plugin.entry());
    const long long before = committed_memory().now;
    const long long free_before = free_heap_bytes();
    const double t0 = now_ms();
    s.gather_pass();
    const double t1 = now_ms();
    s.complete();
    const double t2 = now_ms();
    s.collect_pass(market.selection);
    s.query_pass();
    const double t3 = now_ms();
    figures["gathering"].add(t2 - t0);
    figures["cold refresh"].add(t3 - t1);
    if (session == 1) {
      const CommittedMemory after = committed_memory();
      loaded_bytes = after.now - before;
      peak_bytes = after.peak - before;
    }
    steady_sum = s.check(market.selection);

    if (session == 1) {
      for (int rep = 0; rep < options.reps; ++rep) {
        const double a = now_ms();
        s.collect_pass(market.selection);
        const double b = now_ms();
        s.query_pass();
        const double c = now_ms();
        figures["steady refresh"].add(c - a);
        figures["  collect pass"].add(b - a);
        figures["  query pass"].add(c - b);
        s.check(market.selection);
      }
      held_bytes = committed_memory().now - before;  // nearly all the module's: the host's share is a few KB
      kept_free_bytes = free_heap_bytes() - free_before;
      for (int rep = 0; rep < options.reps; ++rep) {
        const std::vector<uint32_t>& selection = churned[rep % 2];
        const double a = now_ms();
        s.collect_pass(selection);
        s.query_pass();
        figures["churned refresh"].add(now_ms() - a);
        churned_sum[rep % 2] = s.check(selection);
      }
    }
    wrong += s.wrong_refreshes();
    broken += s.broken_calls();
  }

  std::printf("  %-18s %12s %12s %6s\n", "", "median ms", "min ms", "runs");
  for (const char* name : {"reading files", "gathering", "cold refresh", "steady refresh", "  collect pass",
                           "  query pass", "churned refresh"}) {
    const Timings& t = figures[name];
    if (!t.runs.empty()) std::printf("  %-18s %12.2f %12.2f %6zu\n", name, t.median(), t.min(), t.runs.size());
  }
  const long long texts = catalogue_bytes + slot_bytes;
  std::printf("  private bytes the load gained by the end of the cold refresh: %.2f MB; at their peak %.2f MB (of "
              "the process, since the load)\n",
              loaded_bytes / 1e6, peak_bytes / 1e6);
  std::printf("  private bytes the module holds after the steady refreshes: %.2f MB; beyond the catalogue and the "
              "slot text %.2f MB (%.2fx their size)\n",
              held_bytes / 1e6, (held_bytes - texts) / 1e6, static_cast<double>(held_bytes - texts) / texts);
  std::printf("  of them freed blocks the heap keeps for reuse: %.2f MB, so in use %.2f MB\n", kept_free_bytes / 1e6,
              (held_bytes - kept_free_bytes) / 1e6);
  std::printf("  gathering over reading the files alone: %.2fx\n",
              figures["gathering"].median() / std::max(figures["reading files"].median(), 1e-3));
  if (!options.compare.empty() && !(compare_steady(dll, market, options) && compare_cold(dll, market, options))) return false;
  if (!options.null.empty() && compare_null(dll, market, options, figures) < 0) return false;
  std::printf("  tally sum per refresh: steady %lld", steady_sum);
  if (options.reps > 0) std::printf(", churned %lld / %lld", churned_sum[0], churned_sum[1]);
  std::printf("\n  answers: %s; calls breaking the contract: %lld\n",
              wrong == 0 ? "exact in every refresh" : "WRONG", broken);
  if (wrong != 0) std::printf("  %lld refreshes answered other than the market's member lists give\n", wrong);
  return wrong == 0 && broken == 0;
}

std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> out;
  for (size_t start = 0; start <= list.size();) {
    const size_t comma = std::min(list.find(',', start), list.size());
    if (comma > start) out.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool usage = argc < 2;
  for (int i = 2; i < argc && !usage; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      usage = true;
    } else if (arg == "--markets") {
      options.markets = split_list(argv[++i]);
    } else if (arg == "--reps") {
      options.reps = std::atoi(argv[++i]);
    } else if (arg == "--sessions") {
      options.sessions = std::atoi(argv[++i]);
    } else if (arg == "--compare") {
      options.compare = argv[++i];
    } else if (arg == "--null") {
      options.null = argv[++i];
    } else if (arg == "--cold-rounds") {
      options.cold_rounds = std::atoi(argv[++i]);
    } else {
      usage = true;
    }
  }
  std::vector<const MarketSize*> sizes;
  for (const std::string& name : options.markets) {
    const MarketSize* found = nullptr;
    for (const MarketSize& m : kMarkets) found = name == m.name ? &m : found;
    if (found == nullptr) usage = true;
    sizes.push_back(found);
  }
  if (options.cold_rounds < 0) options.cold_rounds = options.sessions;
  if (usage || options.reps < 0 || options.sessions < 1) {
    std::fprintf(stderr,
                 "usage: %s <path of Varnel1.dll> [--markets tiny|W|W2|W4|W8|BIG[,...]] [--reps N] [--sessions N] "
                 "[--compare <path of another Varnel1.dll> [--cold-rounds N]] [--null <path of NullPlugin.dll>]\n",
                 argv[0]);
    return 2;
  }

  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::printf("Varnel1.dll refresh through the export: %s\n", argv[1]);
  std::printf("%d steady and %d churned refreshes in the first load; gathering and cold refresh over %d load%s\n",
              options.reps, options.reps, options.sessions, options.sessions == 1 ? "" : "s");
  bool ok = true;
  std::map<std::string, Figures> figures;
  for (const MarketSize* size : sizes) ok &= run_market(argv[1], *size, options, figures[size->name]);

  for (const char* larger : {"W4", "W8"}) {
    if (!figures.count("W") || !figures.count(larger)) continue;
    std::printf("\ngrowth, %s over W (medians):\n", larger);
    for (const char* name : {"reading files", "gathering", "cold refresh", "steady refresh", "churned refresh",
                             "ns per call", "null ns per call"}) {
      const double w = figures["W"][name].median(), big = figures[larger][name].median();
      if (w > 0 && big > 0) std::printf("  %-18s %8.2fx\n", name, big / w);
    }
  }
  std::printf(ok ? "\nOK\n" : "\nFAILED\n");
  return ok ? 0 : 1;
}
