// A host refresh through the engine, every call through a call record as the host makes
// them, on the seeded markets of market.h: W (1,500 blocks, 5,500 selected stocks) and
// W x 4. Run:
//   cmake --preset native && cmake --build --preset native -j2 && build/native/bench/engine_bench
//
//   Gathering/*          the pass over the block list that reads every block file
//   ReadFilesOnly/*      the same files read with read_whole_file alone: gathering's floor
//   ColdRefresh/*        the completing call, then the first collect and query passes
//   Refresh/.../churned:0  a collect pass over every selected stock into slot 1 (mode 0,
//                        lifetime 0), then a query pass over every block (mode 1), after an
//                        earlier refresh; the scan-only engine and the literal model too
//   Refresh/.../churned:1  a steady refresh with a tenth of the stocks replaced by others
//                        (two selections alternating); ChurnedRefreshNewStocks/*: the same
//                        when the engine has never seen the replacements;
//                        ExpiringChurnedRefresh/*: churned refreshes into a slot that has
//                        expired each time, with and without the cache of idle entries
//   IndexBuild/*         the completing call, with the run index's bytes and the peak
//                        as multiples of the catalogue's; IndexBuild/0 on the big market
//                        (12,000 blocks, 100,000 stocks, about 3M memberships)
// Counters: tally_sum checks that each variant answers the same; *_bytes give the memory
// the engine holds (live heap, measured by counting operator new) against the catalogue
// and slot texts, and the peak while the engine was built and refreshed.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/tally_engine.h"
#include "host/call_record_layout.h"
#include "host/simulated_memory.h"
#include "tests/model/engine_model.h"
#include "tests/support/host_folder.h"
#include "tests/support/market.h"
#include "text/system.h"

// The replacement pairs malloc with free behind a size header; the compiler cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#pragma GCC diagnostic ignored "-Warray-bounds"

// Live and peak heap bytes of the program: every allocation carries its size in front.
namespace {
std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};
constexpr size_t kHeader = 16;
}  // namespace

void* operator new(std::size_t n) {
  auto* p = static_cast<unsigned char*>(std::malloc(n + kHeader));
  if (p == nullptr) throw std::bad_alloc();
  *reinterpret_cast<size_t*>(p) = n;
  const size_t live = g_live += n;
  size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p + kHeader;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* q) noexcept {
  if (q == nullptr) return;
  auto* p = static_cast<unsigned char*>(q) - kHeader;
  g_live -= *reinterpret_cast<size_t*>(p);
  std::free(p);
}
void operator delete[](void* q) noexcept { operator delete(q); }
void operator delete(void* q, std::size_t) noexcept { operator delete(q); }
void operator delete[](void* q, std::size_t) noexcept { operator delete(q); }

namespace varnel {
namespace {

using testing::Market;

// One call record in the simulated space, re-pointed at each security's code.
struct Caller {
  SimulatedMemory memory;
  HostAddress record, buffer, slot, mode, lifetime;
  Caller() {
    record = memory.map(record::kRecordSize);
    buffer = memory.map(4);
    slot = memory.map(4);
    mode = memory.map(4);
    lifetime = memory.map(4);
    memory.put_int32(record + record::kBarCount, 1);
    memory.put_int32(record + record::kParam1Start, -1);
    memory.put_int32(record + record::param_field(1), static_cast<int32_t>(slot));
    memory.put_int32(record + record::param_field(2), static_cast<int32_t>(mode));
    memory.put_int32(record + record::param_field(3), static_cast<int32_t>(lifetime));
    memory.put_int32(record + record::kResultBuffer, static_cast<int32_t>(buffer));
    memory.put_float(slot, 1);
  }
  // The codes side by side in one region, each ending with a zero byte, as a host keeps
  // its list of securities.
  std::vector<HostAddress> codes(const std::vector<std::string>& list) {
    std::string bytes;
    std::vector<uint32_t> offsets;
    for (const std::string& c : list) {
      offsets.push_back(static_cast<uint32_t>(bytes.size()));
      bytes.append(c).push_back('\0');
    }
    const HostAddress base = memory.map(static_cast<uint32_t>(bytes.size()));
    memory.put_bytes(base, bytes);
    std::vector<HostAddress> out;
    for (uint32_t o : offsets) out.push_back(base + o);
    return out;
  }
  float call(TallyEngine& e, HostAddress code, float m) {
    memory.put_int32(record + record::kSecurityCode, static_cast<int32_t>(code));
    memory.put_float(mode, m);
    e.evaluate(record);
    return memory.get_float(buffer);
  }
};

// The one simulated address space of the run (the engine reads the current one).
Caller& shared_caller() {
  static Caller caller;
  return caller;
}

// A market laid out on disk as a host's block folder, with its codes in simulated memory.
struct Setup {
  Market market;
  testing::HostFolder dir;
  std::vector<std::string> paths;  // each block file, as the engine names it
  Caller& caller = shared_caller();
  std::vector<HostAddress> blocks, stocks;
  std::vector<HostAddress> selection, churned;

  // Scale 0 is the big market (market.h), the others W times the scale.
  explicit Setup(int scale)
      : market(scale == 0 ? testing::make_big_market(7) : testing::make_market(1500 * scale, 5500 * scale, 7)) {
    testing::write_market(dir, market);
    for (const std::string& b : market.blocks) paths.push_back(dir.path() + "\\data\\b$\\Block\\" + b + ".blk");
    blocks = caller.codes(market.blocks);
    stocks = caller.codes(market.stocks);
    for (uint32_t s : market.selection) selection.push_back(stocks[s]);
    for (uint32_t s : testing::churned_selection(market, 0)) churned.push_back(stocks[s]);
  }
  std::unique_ptr<TallyEngine> engine(EnginePaths paths) const {
    auto e = std::make_unique<TallyEngine>(paths);
    e->set_run_directory(dir.path());
    return e;
  }
  // The passes are kept out of line so that a profiler can tell them apart.
  // The pass over the block list that reads every file (the completing call not included).
  __attribute__((noinline)) void gather(TallyEngine& e) {
    for (HostAddress c : blocks) caller.call(e, c, 0);
  }
  __attribute__((noinline)) void complete(TallyEngine& e) { caller.call(e, blocks.front(), 0); }
  __attribute__((noinline)) double refresh(TallyEngine& e, const std::vector<HostAddress>& picked) {
    double sum = 0;
    for (HostAddress c : picked) caller.call(e, c, 0);
    for (HostAddress c : blocks) sum += caller.call(e, c, 1);
    return sum;
  }
};

// Built once per scale for the whole run.
Setup& setup(int scale) {
  static std::unique_ptr<Setup> made[5];
  if (!made[scale]) made[scale] = std::make_unique<Setup>(scale);
  return *made[scale];
}

EnginePaths paths_of(int64_t arg) { return arg == 0 ? EnginePaths::indexed : EnginePaths::scan_only; }

void BM_Gathering(benchmark::State& state) {
  Setup& s = setup(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto e = s.engine(EnginePaths::indexed);
    state.ResumeTiming();
    s.gather(*e);
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
}

void BM_ReadFilesOnly(benchmark::State& state) {
  Setup& s = setup(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& p : s.paths) bytes += read_whole_file(p).size();
  }
  benchmark::DoNotOptimize(bytes);
}

// Counters: the completing call's share (the run index is built there) and the two passes'.
void BM_ColdRefresh(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Setup& s = setup(static_cast<int>(state.range(0)));
  double sum = 0;
  double completing = 0, collecting = 0, querying = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto e = s.engine(EnginePaths::indexed);
    s.gather(*e);
    state.ResumeTiming();
    const auto t0 = Clock::now();
    s.complete(*e);
    const auto t1 = Clock::now();
    for (HostAddress c : s.selection) s.caller.call(*e, c, 0);
    const auto t2 = Clock::now();
    sum = 0;
    for (HostAddress c : s.blocks) sum += s.caller.call(*e, c, 1);
    const auto t3 = Clock::now();
    completing += std::chrono::duration<double, std::milli>(t1 - t0).count();
    collecting += std::chrono::duration<double, std::milli>(t2 - t1).count();
    querying += std::chrono::duration<double, std::milli>(t3 - t2).count();
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["tally_sum"] = sum;
  state.counters["completing_ms"] = completing / n;
  state.counters["collect_ms"] = collecting / n;
  state.counters["query_ms"] = querying / n;
}

// A churned refresh whose replacement stocks the engine has never seen: their entries are
// built on the way (in BM_Refresh's churned runs, the two selections alternate, and every
// entry is kept after the first round).
void BM_ChurnedRefreshNewStocks(benchmark::State& state) {
  Setup& s = setup(static_cast<int>(state.range(0)));
  double sum = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto e = s.engine(EnginePaths::indexed);
    s.gather(*e);
    s.complete(*e);
    s.refresh(*e, s.selection);
    state.ResumeTiming();
    sum = s.refresh(*e, s.churned);
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
  state.counters["tally_sum"] = sum;
}

// The completing call, which builds the run index: the bytes the index holds beside the
// catalogue's, and the peak the completion reached beyond what was held before it (the
// catalogue's final copy and the index's build), as multiples of the catalogue's size.
void BM_IndexBuild(benchmark::State& state) {
  Setup& s = setup(static_cast<int>(state.range(0)));
  double catalogue = 0, index = 0, peak = 0;
  bool indexed = true;
  for (auto _ : state) {
    state.PauseTiming();
    auto e = s.engine(EnginePaths::indexed);
    s.gather(*e);
    const size_t before = g_live.load();
    g_peak = before;
    state.ResumeTiming();
    s.complete(*e);
    state.PauseTiming();
    catalogue = static_cast<double>(e->catalogue().size());
    index = static_cast<double>(e->memory()) - catalogue;
    peak = static_cast<double>(g_peak.load() - before);
    indexed &= e->catalogue_indexed();
    e.reset();
    state.ResumeTiming();
  }
  state.counters["catalogue_MB"] = catalogue / 1e6;
  state.counters["index_over_catalogue"] = index / catalogue;
  state.counters["peak_over_catalogue"] = peak / catalogue;
  state.counters["indexed"] = indexed ? 1 : 0;
}

// Churned refreshes into a slot that has expired by the next one (lifetime 5 s, a refresh
// every 10 s on a clock of the bench's own), so that every refresh files into an empty
// slot. range(1): 1 keeps idle entries as the DLL does (EntryTable::kIdleBytes), 0 keeps
// none, so that every entry is built again: what the cache of idle entries buys.
int32_t g_bench_now = 1000;
int32_t bench_tick() { return g_bench_now; }
void BM_ExpiringChurnedRefresh(benchmark::State& state) {
  Setup& s = setup(static_cast<int>(state.range(0)));
  auto e = s.engine(EnginePaths::indexed);
  e->set_tick_source(&bench_tick);
  if (state.range(1) == 0) e->set_idle_entry_bytes(0);
  s.gather(*e);
  s.complete(*e);
  s.caller.memory.put_float(s.caller.lifetime, 5);
  double sum = 0;
  bool churned = false;
  for (auto _ : state) {
    g_bench_now += 10000;
    churned = !churned;
    sum = s.refresh(*e, churned ? s.churned : s.selection);
  }
  s.caller.memory.put_float(s.caller.lifetime, 0);
  state.counters["tally_sum"] = sum;
}

// The memory the engine holds after `refreshes` refreshes, beside the texts it stands for.
void report_memory(benchmark::State& state, const TallyEngine& e, size_t live_before, size_t peak) {
  const double catalogue = static_cast<double>(e.catalogue().size());
  const double slot = static_cast<double>(e.slot_text(1).size());
  const double held = static_cast<double>(g_live.load() - live_before);
  state.counters["catalogue_bytes"] = catalogue;
  state.counters["slot_bytes"] = slot;
  state.counters["held_bytes"] = held;
  state.counters["beyond_texts_ratio"] = (held - catalogue - slot) / (catalogue + slot);
  state.counters["peak_bytes"] = static_cast<double>(peak - live_before);
}

// range(0): scale; range(1): 0 indexed, 1 scan-only; range(2): 1 for a churned refresh.
void BM_Refresh(benchmark::State& state) {
  Setup& s = setup(static_cast<int>(state.range(0)));
  const bool churn = state.range(2) == 1;
  const size_t live_before = g_live.load();
  g_peak = live_before;
  auto e = s.engine(paths_of(state.range(1)));
  s.gather(*e);
  s.complete(*e);
  s.refresh(*e, s.selection);
  double sum = 0;
  bool churned = false;
  for (auto _ : state) {
    if (churn) churned = !churned;
    sum = s.refresh(*e, churned ? s.churned : s.selection);
  }
  state.counters["tally_sum"] = sum;
  report_memory(state, *e, live_before, g_peak.load());
}

// The literal model on the same steady refresh: the reference the indexed engine is
// measured against.
void BM_LiteralModelRefresh(benchmark::State& state) {
  Setup& s = setup(static_cast<int>(state.range(0)));
  model::BlockFiles files;
  for (size_t b = 0; b < s.market.blocks.size(); ++b) files[s.market.blocks[b]] = testing::block_file_bytes(s.market, b);
  model::EngineModel m;
  auto call = [&](const std::string& code, float mode) {
    model::ModelCall c;
    c.code = code;
    c.bar_count = 1;
    c.param1_present = true;
    c.param1_value = 1;
    c.param2 = mode;
    c.param3 = 0.0f;
    return m.evaluate(c, files).value;
  };
  auto refresh = [&] {
    double sum = 0;
    for (uint32_t st : s.market.selection) call(s.market.stocks[st], 0);
    for (const std::string& b : s.market.blocks) sum += call(b, 1);
    return sum;
  };
  for (const std::string& b : s.market.blocks) call(b, 0);
  call(s.market.blocks.front(), 0);
  refresh();
  double sum = 0;
  for (auto _ : state) sum = refresh();
  state.counters["tally_sum"] = sum;
}

// The engine alone on a steady refresh at W, without call records: what the record reading
// adds is the difference to BM_Refresh/scale:1.
void BM_DispatchOnly(benchmark::State& state) {
  Setup& s = setup(1);
  auto e = s.engine(EnginePaths::indexed);
  s.gather(*e);
  s.complete(*e);
  s.refresh(*e, s.selection);
  double sum = 0;
  for (auto _ : state) {
    sum = 0;
    for (uint32_t st : s.market.selection) e->dispatch(s.market.stocks[st], 1, 0, 0);
    for (const std::string& b : s.market.blocks) sum += e->dispatch(b, 1, 1, 0);
  }
  state.counters["tally_sum"] = sum;
}

BENCHMARK(BM_Gathering)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFilesOnly)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdRefresh)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChurnedRefreshNewStocks)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
// Scale 0: the big market.
BENCHMARK(BM_IndexBuild)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpiringChurnedRefresh)
    ->ArgNames({"scale", "keeps_idle"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refresh)
    ->ArgNames({"scale", "scan_only", "churned"})
    ->Args({1, 0, 0})
    ->Args({4, 0, 0})
    ->Args({1, 0, 1})
    ->Args({4, 0, 1})
    ->Unit(benchmark::kMillisecond);
// The engine with every index off, as the scans alone answer: one run is seconds.
BENCHMARK(BM_Refresh)->ArgNames({"scale", "scan_only", "churned"})->Args({1, 1, 0})->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralModelRefresh)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnel

BENCHMARK_MAIN();
