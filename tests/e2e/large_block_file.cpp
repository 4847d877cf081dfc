// A block file of over 100 MB gathers and answers through Varnel1.dll in a 32-bit process:
// a catalogue that size is read whole, kept twice over while gathering completes, and
// searched for every stock. Three stocks sit in the big file (its first member, one in the
// middle, its last) among millions of others, one of them also in a small second block; one
// stock is in the small block only and one in none.
//
//   large_block_file.exe <path of Varnel1.dll>
//
// Prints what it did; exits 0 when every answer is right, 1 otherwise.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/e2e/plugin_host.h"
#include "tests/support/block_file.h"
#include "tests/support/exe_dir.h"
#include "tests/support/host_folder.h"

using namespace varnel::e2e;
using namespace varnel::testing;

namespace {

constexpr long long kRecords = 8800000;  // of 12 bytes: 105.6 MB
constexpr int kRecordsPerWrite = 1 << 16;

// Member k of the big block: the three stocks at the first, middle and last place, fillers
// ("F" and seven digits, so no stock code is found in them) everywhere else.
std::string big_member(long long k) {
  if (k == 0) return "SH600001";
  if (k == kRecords / 2) return "SH600002";
  if (k == kRecords - 1) return "SH600003";
  char code[16];
  std::snprintf(code, sizeof code, "F%07lld", k % 10000000);
  return code;
}

// Laid out and written in pieces: the whole file would not fit in memory beside the plug-in's
// copies of it.
bool write_big_block(const HostFolder& folder, const std::string& code) {
  std::ofstream file(folder.block_file(code), std::ios::binary);
  std::string piece("HEAD");
  for (long long k = 0; k < kRecords && file; ++k) {
    append_block_member(piece, big_member(k));
    if ((k + 1) % kRecordsPerWrite == 0 || k + 1 == kRecords) {
      file.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      piece.clear();
    }
  }
  file.close();
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <path of Varnel1.dll>\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const HostFolder folder(exe_dir());
  if (!write_big_block(folder, "9930001") ||
      !folder.write_block("9930002", block_file_bytes({"SH600002", "SH600004"}, "HEAD"))) {
    std::printf("cannot write the block files\n");
    return 1;
  }
  std::printf("block 9930001: %lld members, %lld bytes\n", kRecords, 4 + 12 * kRecords);

  Plugin plugin(argv[1]);
  if (!plugin.loaded()) {
    std::printf("cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  HostCaller host(plugin.entry());
  const DWORD started = GetTickCount();
  host.call("9930001", 1, 1, 0);
  host.call("9930002", 1, 1, 0);
  host.call("9930001", 1, 1, 0);  // completes the catalogue
  std::printf("gathered in %lu ms; PagefileUsage peak %lld\n", GetTickCount() - started, committed_memory().peak);
  for (const char* stock : {"SH600001", "SH600002", "SH600003", "SH600004", "SH600005"}) host.call(stock, 1, 0, 0);

  struct Want {
    const char* block;
    float slot;
    float tally;
  };
  bool ok = host.broken_calls() == 0;
  for (const Want& w : {Want{"9930001", 1, 3}, Want{"9930002", 1, 2}, Want{"9930001", 2, 0}}) {
    const float got = host.call(w.block, w.slot, 1, 0);
    std::printf("block %s, slot %g: %g (want %g)\n", w.block, w.slot, got, w.tally);
    ok &= got == w.tally;
  }
  ok &= host.broken_calls() == 0;
  std::printf("%lu ms in all; calls breaking the contract: %lld\n", GetTickCount() - started, host.broken_calls());
  std::printf(ok ? "OK\n" : "FAILED\n");
  return ok ? 0 : 1;
}
