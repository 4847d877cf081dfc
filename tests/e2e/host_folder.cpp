// A host installed in a folder of any name or length: the plug-in reads its block files
// from <host folder>\data\b$\Block, where the host folder is the one the system names, also
// when the ANSI code page cannot spell it or the paths pass the classic 260 characters.
//
// host_folder.sh copies this program into each such folder and runs it there as the host:
// it writes a small market's block files beside itself (through the wide-character calls
// and the long-path form, which reach any folder), loads Varnel1.dll, gathers, collects,
// queries, and exits 0 when every tally is right.
//
//   host_folder.exe <path of Varnel1.dll>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/plugin_host.h"
#include "tests/support/block_file.h"
#include "tests/support/exe_dir.h"

using namespace varnel::e2e;
using varnel::testing::block_file_bytes;
using varnel::testing::exe_dir;

namespace {

// The market: two blocks with files, one without; one stock in no block.
struct BlockCase {
  const char* code;
  std::vector<std::string> members;  // empty: no file
  float tally;                       // of the slot holding S100, S200 and S900
};
const BlockCase kBlocks[] = {
    {"993001", {"S100", "S200"}, 2},
    {"993002", {"S200"}, 1},
    {"993003", {}, 0},
};
const char* const kStocks[] = {"S100", "S200", "S900"};

int run_as_host(const char* dll) {
  Plugin plugin(dll);
  if (!plugin.loaded()) {
    std::printf("  host: cannot load %s\n", dll);
    return 1;
  }
  HostCaller host(plugin.entry());
  for (const BlockCase& b : kBlocks) host.call(b.code, 1, 1, 0);
  host.call(kBlocks[0].code, 1, 1, 0);  // completes the catalogue
  for (const char* s : kStocks) host.call(s, 1, 0, 0);
  int wrong = 0;
  for (const BlockCase& b : kBlocks) {
    const float got = host.call(b.code, 1, 1, 0);
    std::printf("  host: %s tallies %g (want %g)\n", b.code, got, b.tally);
    wrong += got != b.tally ? 1 : 0;
  }
  return wrong == 0 && host.broken_calls() == 0 ? 0 : 1;
}

// Whether the ANSI code page spells `text` without losing a character.
bool ansi_spells(const std::wstring& text) {
  BOOL lost = FALSE;
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, nullptr, 0, nullptr, &lost);
  return !lost;
}

}  // namespace

// Writes data\b$\Block\<code>.blk in `folder` for every block that has members.
bool write_block_files(const std::wstring& folder) {
  std::wstring dir = L"\\\\?\\" + folder;
  for (const wchar_t* part : {L"\\data", L"\\b$", L"\\Block"}) {
    dir += part;
    if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  for (const BlockCase& b : kBlocks) {
    if (b.members.empty()) continue;
    const std::string bytes = block_file_bytes(b.members, "HEAD");
    const std::wstring file = dir + L"\\" + std::wstring(b.code, b.code + std::strlen(b.code)) + L".blk";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    if (!CloseHandle(h) || !ok) return false;
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <path of Varnel1.dll>\n", argv[0]);
    return 2;
  }
  const std::wstring folder = exe_dir().wstring();
  std::printf("  host folder of %zu characters, which ANSI code page %u %s\n", folder.size(), GetACP(),
              ansi_spells(folder) ? "spells" : "cannot spell");
  if (!write_block_files(folder)) {
    std::printf("  cannot write the block files, error %lu\n", GetLastError());
    return 1;
  }
  return run_as_host(argv[1]);
}
