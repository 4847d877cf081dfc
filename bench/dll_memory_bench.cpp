// dll_memory_bench.exe — what the shipped Varnel1.dll holds in memory when a host keeps it
// loaded all day: the bytes the process gained (PagefileUsage, which follows allocations
// under Wine too), with the module driven through its export only, on a market of 3,000
// blocks and 25,000 stocks each listed in about 8 blocks (market.h), in three cases:
//   (a) many slots: 1,000 slots of 100 stocks each, every stock in four of them; the bytes
//       gained from after slot 1 is filed to after all 1,000, and per entry held;
//   (b) a long day: 64 slots; each round files the same 200 stocks into every slot, and
//       into each one code never seen before; the bytes gained since gathering after a
//       tenth of the rounds and after all of them (--calls, 20,000,000 by default);
//   (c) high slot numbers: 3 stocks into slot 16,777,216, 2 into slot 12,000,000 and 2 into
//       slot 2,147,483,520, the largest a host can pass.
// Each case runs in a fresh load. With --compare <path of another Varnel1.dll> each case
// runs for both modules by turns, this one first. Beside each figure: how much of it is
// freed heap space the heap keeps for reuse. Every case's tallies are checked against the
// market's member lists (market_tallies.h). Run by bench/run_dll_bench.sh --memory (a
// benchmark, so never by ctest).
//
//   dll_memory_bench.exe <path of Varnel1.dll> [--calls N] [--compare <path of another Varnel1.dll>]
//
// Exits 0 when every tally was exact and every call kept the contract, 1 otherwise.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/plugin_host.h"
#include "tests/support/exe_dir.h"
#include "tests/support/market.h"
#include "tests/support/market_tallies.h"

using namespace varnel::testing;
using namespace varnel::e2e;

namespace {

// The bytes the process holds now, and how many of them the heaps hold free.
struct Bytes {
  long long committed = 0;
  long long free_in_heaps = 0;
  static Bytes now() { return {committed_memory().now, free_heap_bytes()}; }
};

// The bytes gained from `from` to `to`, as printed: in MB, and the heap's free part.
std::string gained(const Bytes& from, const Bytes& to) {
  char text[96];
  std::snprintf(text, sizeof text, "%8.2f MB (%.2f MB of it free in the heap)", (to.committed - from.committed) / 1e6,
                (to.free_in_heaps - from.free_in_heaps) / 1e6);
  return text;
}

// One load of a module over the market, gathered.
class Load {
 public:
  Load(const char* dll, const Market& market) : plugin_(dll), market_(market) {
    if (!plugin_.loaded()) return;
    host_ = std::make_unique<HostCaller>(plugin_.entry());
    for (const std::string& b : market.blocks) host_->call(b, 1, 1, 0);
    host_->call(market.blocks.front(), 1, 1, 0);
  }
  bool loaded() const { return host_ != nullptr; }
  void file(const std::string& code, float slot) { host_->call(code, slot, 0, 0); }
  // Whether every block's tally in the slot is the model's.
  bool tallies_match(float slot, const SlotModel& model) {
    bool exact = true;
    for (size_t b = 0; b < market_.blocks.size(); ++b) {
      exact &= host_->call(market_.blocks[b], slot, 1, 0) == static_cast<float>(model.tally(b));
    }
    return exact;
  }
  long long broken_calls() const { return host_ == nullptr ? 0 : host_->broken_calls(); }

 private:
  Plugin plugin_;
  const Market& market_;
  std::unique_ptr<HostCaller> host_;
};

// Each case gives false when a tally was wrong or a call broke the contract.

bool many_slots(const char* dll, const Market& market) {
  Load load(dll, market);
  if (!load.loaded()) return false;
  constexpr int kSlots = 1000, kPerSlot = 100;
  const auto stock_of = [&](int slot, int i) {
    return static_cast<uint32_t>((static_cast<size_t>(slot - 1) * kPerSlot + i) % market.stocks.size());
  };
  for (int i = 0; i < kPerSlot; ++i) load.file(market.stocks[stock_of(1, i)], 1);
  const Bytes first = Bytes::now();
  for (int slot = 2; slot <= kSlots; ++slot) {
    for (int i = 0; i < kPerSlot; ++i) load.file(market.stocks[stock_of(slot, i)], static_cast<float>(slot));
  }
  const Bytes all = Bytes::now();
  const double held = static_cast<double>(kSlots - 1) * kPerSlot;
  std::printf("    slots 2 to %d gained %s; %.0f bytes per entry held\n", kSlots, gained(first, all).c_str(),
              (all.committed - first.committed) / held);
  bool exact = true;
  for (const int slot : {1, 500, kSlots}) {
    SlotModel model(market);
    for (int i = 0; i < kPerSlot; ++i) model.file(stock_of(slot, i));
    exact &= load.tallies_match(static_cast<float>(slot), model);
  }
  std::printf("    tallies of slots 1, 500, %d: %s\n", kSlots, exact ? "exact" : "WRONG");
  return exact && load.broken_calls() == 0;
}

bool long_day(const char* dll, const Market& market, long long calls) {
  Load load(dll, market);
  if (!load.loaded()) return false;
  constexpr int kSlots = 64, kStocks = 200;
  const long long rounds = std::max(10LL, calls / (kSlots * (kStocks + 1)));
  SlotModel model(market, static_cast<size_t>(rounds));  // slot 1, new codes as unlisted stocks
  const Bytes start = Bytes::now();  // the models' own memory comes before
  Bytes tenth;
  for (long long round = 0; round < rounds; ++round) {
    for (int slot = 1; slot <= kSlots; ++slot) {
      for (uint32_t s = 0; s < kStocks; ++s) load.file(market.stocks[s], static_cast<float>(slot));
      load.file("NEW" + std::to_string(round * kSlots + slot), static_cast<float>(slot));
    }
    for (uint32_t s = 0; s < kStocks; ++s) model.file(s);
    model.file(static_cast<uint32_t>(market.stocks.size() + round));
    if (round + 1 == rounds / 10) tenth = Bytes::now();
  }
  const Bytes end = Bytes::now();
  std::printf("    %lld calls in %lld rounds\n", rounds * kSlots * (kStocks + 1), rounds);
  std::printf("    gained after a tenth of the rounds %s\n", gained(start, tenth).c_str());
  std::printf("    gained after all of them           %s; the end over the tenth %.2f MB\n", gained(start, end).c_str(),
              (end.committed - tenth.committed) / 1e6);
  const bool exact = load.tallies_match(1, model);
  std::printf("    tallies of slot 1: %s\n", exact ? "exact" : "WRONG");
  return exact && load.broken_calls() == 0;
}

// Slot 2,147,483,520 is the largest the plug-in can receive: the largest float below 2^31,
// which a host formula's slot number becomes on its way as a 32-bit float.
bool high_slots(const char* dll, const Market& market) {
  Load load(dll, market);
  if (!load.loaded()) return false;
  const float kSlots[] = {16777216.0f, 12000000.0f, 2147483520.0f};
  SlotModel highest(market), other(market), largest(market);
  SlotModel* models[] = {&highest, &other, &largest};
  const Bytes start = Bytes::now();
  for (uint32_t s = 0; s < 7; ++s) {
    const int k = s < 3 ? 0 : (s < 5 ? 1 : 2);
    load.file(market.stocks[s], kSlots[k]);
    models[k]->file(s);
  }
  const Bytes filed = Bytes::now();
  std::printf("    filing gained %s\n", gained(start, filed).c_str());
  bool exact = true;
  for (int k = 0; k < 3; ++k) exact = load.tallies_match(kSlots[k], *models[k]) && exact;
  std::printf("    tallies of slots 16,777,216, 12,000,000 and 2,147,483,520: %s\n", exact ? "exact" : "WRONG");
  return exact && load.broken_calls() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  long long calls = 20000000;
  std::string compare;
  bool usage = argc < 2;
  for (int i = 2; i < argc && !usage; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) usage = true;
    else if (arg == "--calls") calls = std::atoll(argv[++i]);
    else if (arg == "--compare") compare = argv[++i];
    else usage = true;
  }
  if (usage || calls < 1) {
    std::fprintf(stderr, "usage: %s <path of Varnel1.dll> [--calls N] [--compare <path of another Varnel1.dll>]\n",
                 argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const Market market = make_market(3000, 22728, 7, 8.0);
  HostFolder folder(exe_dir());
  if (!write_market(folder, market)) {
    std::printf("cannot write the block files\n");
    return 1;
  }
  std::printf("Varnel1.dll memory through the export: %s\nmarket: %zu blocks, %zu stocks\n", argv[1],
              market.blocks.size(), market.stocks.size());
  std::vector<std::pair<const char*, const char*>> modules = {{"this module", argv[1]}};
  if (!compare.empty()) modules.push_back({"--compare module", compare.c_str()});
  bool ok = true;
  const struct {
    const char* title;
    bool (*run)(const char*, const Market&, long long);
  } cases[] = {
      {"(a) 1,000 slots of 100 stocks", [](const char* d, const Market& m, long long) { return many_slots(d, m); }},
      {"(b) a long day", long_day},
      {"(c) slots 16,777,216, 12,000,000 and 2,147,483,520", [](const char* d, const Market& m, long long) { return high_slots(d, m); }},
  };
  for (const auto& c : cases) {
    std::printf("\n%s\n", c.title);
    for (const auto& [name, dll] : modules) {
      std::printf("  %s\n", name);
      ok &= c.run(dll, market, calls);
    }
  }
  std::printf(ok ? "\nOK\n" : "\nFAILED\n");
  return ok ? 0 : 1;
}
