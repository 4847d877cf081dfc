// A host refresh through the engine: a collect pass over a market's stocks into one slot
// and a query pass over its blocks, with every call going through a call record, as the
// host makes them. Run:
//   cmake --preset native && cmake --build --preset native && build/native/bench/engine_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/tally_engine.h"
#include "host/simulated_memory.h"

namespace varnel {
namespace {

// A made-up market: `stocks` stock codes, `blocks` blocks, each stock a member of about
// `per_stock` blocks chosen at random.
struct Market {
  std::vector<std::string> stocks;
  std::vector<std::string> blocks;
  Text catalogue;
};

Market make_market(int stocks, int blocks, int per_stock) {
  Market m;
  std::mt19937 random(7);
  const char* prefixes[] = {"SH", "SZ", "BJ"};
  for (int i = 0; i < stocks; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "%s%06d", prefixes[i % 3], 600000 + i * 7 % 400000);
    m.stocks.push_back(code);
  }
  std::vector<std::string> members(static_cast<size_t>(blocks));
  for (const std::string& s : m.stocks) {
    for (int k = 0; k < per_stock; ++k) members[random() % static_cast<unsigned>(blocks)] += s + ",";
  }
  for (int b = 0; b < blocks; ++b) {
    m.blocks.push_back("993" + std::to_string(100000 + b).substr(1));
    m.catalogue += members[static_cast<size_t>(b)] + "=" + m.blocks.back() + "\r\n";
  }
  return m;
}

// One call record in the simulated space, re-pointed at each security's code.
struct Caller {
  SimulatedMemory memory;
  HostAddress record, buffer, slot, mode, lifetime;
  Caller() {
    record = memory.map(104);
    buffer = memory.map(4);
    slot = memory.map(4);
    mode = memory.map(4);
    lifetime = memory.map(4);
    memory.put_int32(record + 20, 1);
    memory.put_int32(record + 32, -1);
    memory.put_int32(record + 36, static_cast<int32_t>(slot));
    memory.put_int32(record + 40, static_cast<int32_t>(mode));
    memory.put_int32(record + 44, static_cast<int32_t>(lifetime));
    memory.put_int32(record + 52, static_cast<int32_t>(buffer));
    memory.put_float(slot, 1);
  }
  std::vector<HostAddress> codes(const std::vector<std::string>& list) {
    std::vector<HostAddress> out;
    for (const std::string& c : list) out.push_back(memory.map_text(c));
    return out;
  }
  float call(TallyEngine& e, HostAddress code, float m) {
    memory.put_int32(record + 12, static_cast<int32_t>(code));
    memory.put_float(mode, m);
    e.evaluate(record);
    return memory.get_float(buffer);
  }
};

// Writes the market's block files into a fresh run directory and gathers them through
// real calls, as a host's first pass over its block list does.
void gather(TallyEngine& engine, Caller& caller, const Market& market, const std::vector<HostAddress>& blocks) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "varnel-engine-bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "data" / "b$" / "Block");
  std::vector<std::string> members(market.blocks.size());
  size_t line = 0;
  for (size_t start = 0; start < market.catalogue.size(); ++line) {
    const size_t eq = market.catalogue.find('=', start);
    std::string bytes("HEAD");
    for (size_t p = start; p < eq;) {
      const size_t comma = market.catalogue.find(',', p);
      bytes += market.catalogue.substr(p, comma - p);
      bytes.append(4, '\0');
      p = comma + 1;
    }
    std::ofstream(dir / "data" / "b$" / "Block" / (market.blocks[line] + ".blk"), std::ios::binary) << bytes;
    start = market.catalogue.find('\n', eq) + 1;
  }
  engine.set_run_directory(dir.string());
  for (HostAddress c : blocks) caller.call(engine, c, 0);
  caller.call(engine, blocks.front(), 0);
  std::filesystem::remove_all(dir);
}

// One refresh: every stock collected into slot 1, then every block queried.
void BM_Refresh(benchmark::State& state) {
  const Market market = make_market(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 12);
  Caller caller;
  const auto stock_codes = caller.codes(market.stocks);
  const auto block_codes = caller.codes(market.blocks);
  TallyEngine engine;
  gather(engine, caller, market, block_codes);
  if (engine.catalogue() != market.catalogue) state.SkipWithError("gathered catalogue differs");
  double tally_sum = 0;
  for (auto _ : state) {
    for (HostAddress c : stock_codes) caller.call(engine, c, 0);
    for (HostAddress c : block_codes) tally_sum += caller.call(engine, c, 1);
  }
  benchmark::DoNotOptimize(tally_sum);
  state.counters["catalogue_bytes"] = static_cast<double>(engine.catalogue().size());
  state.counters["slot_bytes"] = static_cast<double>(engine.slot_text(1).size());
}

BENCHMARK(BM_Refresh)->Args({1000, 300})->Args({2750, 750})->Args({5500, 1500})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnel

BENCHMARK_MAIN();
