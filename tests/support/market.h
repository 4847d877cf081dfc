// market.h — a made-up market for the benchmarks and the tests at scale, deterministic from
// its seed: block codes, stock codes, each block's members, and the block files' bytes.
//
//   Market w = make_market(1500, 5500, 7);   // the market "W"; make_market(6000, 22000, 7) is W x 4
//   std::string bytes = block_file_bytes(w, 0);   // as block_file.h lays them out
//
// Shape: block codes are "993" and four digits (seven bytes, none a prefix of another, so
// gathering never completes early); stock codes are eight bytes ("SH600000"); block sizes
// are skewed, a few blocks of over 1,000 members and most of 20 to 100, scaled so that a
// stock is listed in about 15 blocks (or as many as asked). The market holds 10% more
// stocks than the selection (`selection`), so that a churned refresh can replace a tenth
// of the selected stocks by others that are listed in blocks too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/block_file.h"
#include "tests/support/host_folder.h"

namespace varnel::testing {

struct Market {
  std::vector<std::string> blocks;               // in the host's list order
  std::vector<std::string> stocks;               // every stock of the market
  std::vector<std::vector<uint32_t>> members;    // per block: indexes into stocks
  std::vector<uint32_t> selection;               // the stocks a collect pass files
};

// `count` distinct stock codes of eight bytes ("SH600000"), up to 400,000.
inline std::vector<std::string> stock_codes(int count) {
  std::vector<std::string> codes;
  const char* prefixes[] = {"SH", "SZ", "BJ"};
  for (int i = 0; i < count; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "%s%06d", prefixes[i % 3], 600000 + (i * 7919) % 400000);
    codes.push_back(code);
  }
  return codes;
}

// `memberships` is how many blocks list a stock on average.
inline Market make_market(int block_count, int selected_stocks, uint32_t seed, double memberships = 15.5) {
  Market m;
  std::mt19937 random(seed);
  const int stock_count = selected_stocks + selected_stocks / 10;
  m.stocks = stock_codes(stock_count);
  for (int b = 0; b < block_count; ++b) m.blocks.push_back("993" + std::to_string(1000 + b));

  // Skewed sizes: one block in 300 is huge, one in ten is middling, the rest are small;
  // then all are scaled to about `memberships` per stock (15.5 by default).
  std::vector<double> size(static_cast<size_t>(block_count));
  double total = 0;
  for (int b = 0; b < block_count; ++b) {
    const uint32_t r = random() % 300;
    size[static_cast<size_t>(b)] = r == 0 ? 1000 + random() % 1500 : r < 30 ? 100 + random() % 300 : 20 + random() % 81;
    total += size[static_cast<size_t>(b)];
  }
  const double scale = memberships * stock_count / total;
  std::vector<uint32_t> pool(static_cast<size_t>(stock_count));
  for (size_t i = 0; i < pool.size(); ++i) pool[i] = static_cast<uint32_t>(i);
  for (int b = 0; b < block_count; ++b) {
    const size_t k = std::min(pool.size(), static_cast<size_t>(size[static_cast<size_t>(b)] * scale + 0.5));
    // k distinct stocks: a partial shuffle of the pool.
    for (size_t i = 0; i < k; ++i) std::swap(pool[i], pool[i + random() % (pool.size() - i)]);
    m.members.emplace_back(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(k));
  }
  for (int i = 0; i < selected_stocks; ++i) m.selection.push_back(static_cast<uint32_t>(i));
  return m;
}

// The big market: 12,000 blocks of 5 to 500 members each (uniformly), drawn from 100,000
// stock codes, about 3M memberships and a catalogue of about 30 MB, twelve times a real
// market, as a host that adds funds, bonds and indices to its blocks may hold. Block codes
// are "993" and five digits; the selection is every stock.
//   Market big = make_big_market(7);
inline Market make_big_market(uint32_t seed, int block_count = 12000, int stock_count = 100000) {
  Market m;
  std::mt19937 random(seed);
  m.stocks = stock_codes(stock_count);
  for (int b = 0; b < block_count; ++b) m.blocks.push_back("993" + std::to_string(10000 + b));
  std::vector<uint32_t> pool(static_cast<size_t>(stock_count));
  for (size_t i = 0; i < pool.size(); ++i) pool[i] = static_cast<uint32_t>(i);
  for (int b = 0; b < block_count; ++b) {
    const size_t k = std::min(pool.size(), static_cast<size_t>(5 + random() % 496));
    for (size_t i = 0; i < k; ++i) std::swap(pool[i], pool[i + random() % (pool.size() - i)]);
    m.members.emplace_back(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(k));
  }
  for (int i = 0; i < stock_count; ++i) m.selection.push_back(static_cast<uint32_t>(i));
  return m;
}

// The bytes of block b's member file, with the header "HEAD".
inline std::string block_file_bytes(const Market& m, size_t b) {
  std::string bytes("HEAD");
  for (uint32_t s : m.members[b]) append_block_member(bytes, m.stocks[s]);
  return bytes;
}

// Writes every block's file into `folder`; false at the first it cannot write.
inline bool write_market(const HostFolder& folder, const Market& m) {
  for (size_t b = 0; b < m.blocks.size(); ++b) {
    if (!folder.write_block(m.blocks[b], block_file_bytes(m, b))) return false;
  }
  return true;
}

// The selection with one stock in ten (every tenth, from `offset`) replaced by one of the
// stocks outside it: two churned selections with different offsets differ in a fifth.
inline std::vector<uint32_t> churned_selection(const Market& m, size_t offset) {
  std::vector<uint32_t> out = m.selection;
  const size_t spare = m.stocks.size() - m.selection.size();
  size_t next = offset;
  for (size_t i = offset % 10; i < out.size() && spare > 0; i += 10) {
    out[i] = static_cast<uint32_t>(m.selection.size() + next++ % spare);
  }
  return out;
}

}  // namespace varnel::testing
