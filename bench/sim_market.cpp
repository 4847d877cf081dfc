// sim_market — writes the files of a made-up market (market.h) as a host folder holds them,
// for the simulator's benchmark: DIR/data/b$/Block/<code>.blk for every block and
// DIR/stocks.txt with the selection, one code a line. "big" writes market.h's big market
// (12,000 blocks of 5 to 500 members from 100,000 stocks), with stocks.txt holding every
// stock and stocks-3000.txt the first 3,000.
//
//   sim_market DIR BLOCKS STOCKS [SEED]     # sim_market x1 3000 25000 7
//   sim_market DIR big [SEED]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/market.h"

int main(int argc, char** argv) {
  if (argc < 3 || (std::string(argv[2]) != "big" && argc < 4)) {
    std::fprintf(stderr, "usage: sim_market DIR BLOCKS STOCKS [SEED] | sim_market DIR big [SEED]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const bool big = std::string(argv[2]) == "big";
  const varnel::testing::Market m =
      big ? varnel::testing::make_big_market(argc > 3 ? std::atoi(argv[3]) : 7)
          : varnel::testing::make_market(std::atoi(argv[2]), std::atoi(argv[3]), argc > 4 ? std::atoi(argv[4]) : 7);
  std::filesystem::create_directories(dir / "data" / "b$" / "Block");
  for (size_t b = 0; b < m.blocks.size(); ++b) {
    std::ofstream(dir / "data" / "b$" / "Block" / (m.blocks[b] + ".blk"), std::ios::binary)
        << varnel::testing::block_file_bytes(m, b);
  }
  std::ofstream stocks(dir / "stocks.txt", std::ios::binary);
  for (uint32_t s : m.selection) stocks << m.stocks[s] << "\r\n";
  if (big) {
    std::ofstream first(dir / "stocks-3000.txt", std::ios::binary);
    for (size_t i = 0; i < 3000 && i < m.selection.size(); ++i) first << m.stocks[m.selection[i]] << "\r\n";
    if (!first) return 1;
  }
  return stocks ? 0 : 1;
}
