// Speed of the search kernel over a catalogue of realistic size, against memchr as the
// memory-speed reference. Run:
//   cmake -S . -B <dir> -DCMAKE_BUILD_TYPE=Release -DVARNEL_BENCH=ON && cmake --build <dir>
//   <dir>/bench/text_bench
// The targets: a case-sensitive 9-byte search within 3x the time of the memchr pass, a
// case-insensitive one within 4x.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "text/search_kernel.h"
#include "text/text_toolkit.h"

namespace varnel {
namespace {

// A stock listed in a few blocks, and one listed in none.
constexpr const char* kListedStock = "SH600519,";
constexpr const char* kAbsentStock = "SZ000999,";
constexpr int kListedLines = 20;

// About 1.5 MB of catalogue lines "SH600000,SZ000001,...,=993001\r\n": member codes with the
// prefixes of a few markets and six random digits, lines of 20 to 400 members, one block
// code per line. The listed stock appears on kListedLines lines, the absent one nowhere.
const Text& catalogue() {
  static const Text text = [] {
    std::mt19937 random(12345);
    const char* prefixes[] = {"SH", "SZ", "BJ", "SH", "SZ"};
    Text out;
    int line = 0;
    while (out.size() < 1500000) {
      const int members = 20 + static_cast<int>(random() % 381);
      for (int i = 0; i < members; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "%s%06u,", prefixes[random() % 5],
                      static_cast<unsigned>(random() % 1000000));
        if (std::strcmp(code, kListedStock) == 0 || std::strcmp(code, kAbsentStock) == 0) continue;
        out += code;
      }
      if (line % 13 == 5 && line / 13 < kListedLines) out += kListedStock;
      char block[24];
      std::snprintf(block, sizeof block, "=993%03d\r\n", line % 1000);
      out += block;
      ++line;
    }
    return out;
  }();
  return text;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(catalogue().size()));
}

void memchr_absent_byte(benchmark::State& state) {
  const Text& text = catalogue();
  for (auto _ : state) benchmark::DoNotOptimize(std::memchr(text.data(), '#', text.size()));
  report(state);
}
BENCHMARK(memchr_absent_byte);

void find_text_absent(benchmark::State& state) {
  const Text& text = catalogue();
  for (auto _ : state) benchmark::DoNotOptimize(find_text(text, kAbsentStock, std::nullopt, false));
  report(state);
}
BENCHMARK(find_text_absent);

void find_text_absent_ignore_case(benchmark::State& state) {
  const Text& text = catalogue();
  for (auto _ : state) benchmark::DoNotOptimize(find_text(text, "sz000999,", std::nullopt, true));
  report(state);
}
BENCHMARK(find_text_absent_ignore_case);

// The same two searches on the SSE2 baseline, which processors without AVX2 run.
void sse2_search_absent(benchmark::State& state) {
  const Text& text = catalogue();
  const bool ignore_case = state.range(0) != 0;
  const char* needle = ignore_case ? "sz000999," : kAbsentStock;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kernel::find_from_on(kernel::SearchPath::sse2, text, needle, 0, ignore_case));
  }
  report(state);
}
BENCHMARK(sse2_search_absent)->ArgName("ignore_case")->Arg(0)->Arg(1);

void split_text_at_stock(benchmark::State& state) {
  const Text& text = catalogue();
  for (auto _ : state) benchmark::DoNotOptimize(split_text(text, TextView(kListedStock)));
  report(state);
}
BENCHMARK(split_text_at_stock);

void count_occurrences_of_stock(benchmark::State& state) {
  const Text& text = catalogue();
  for (auto _ : state) benchmark::DoNotOptimize(count_occurrences(text, "sh600519,", true));
  report(state);
}
BENCHMARK(count_occurrences_of_stock);

}  // namespace
}  // namespace varnel

BENCHMARK_MAIN();
