// sim_market — writes the files of a made-up market (market.h) as a host folder holds them,
// for the simulator's benchmark: DIR/data/b$/Block/<code>.blk for every block and
// DIR/stocks.txt with the selection, one code a line.
//
//   sim_market DIR BLOCKS STOCKS [SEED]     # sim_market x1 3000 25000 7
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "market.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: sim_market DIR BLOCKS STOCKS [SEED]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const varnel::bench::Market m =
      varnel::bench::make_market(std::atoi(argv[2]), std::atoi(argv[3]), argc > 4 ? std::atoi(argv[4]) : 7);
  const std::filesystem::path blocks = dir / "data" / "b$" / "Block";
  std::filesystem::create_directories(blocks);
  for (size_t b = 0; b < m.blocks.size(); ++b) {
    std::ofstream(blocks / (m.blocks[b] + ".blk"), std::ios::binary) << varnel::bench::block_file_bytes(m, b);
  }
  std::ofstream stocks(dir / "stocks.txt", std::ios::binary);
  for (uint32_t s : m.selection) stocks << m.stocks[s] << "\r\n";
  return stocks ? 0 : 1;
}
