// The system services the engine reads the outside world through: whole-file reading
// (every failure an empty byte string, Windows sharing rules where they apply) and the run
// directory. Runs natively and, cross-built, under Wine.
#include "text/system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tests/support/block_file.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winioctl.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace varnel {
namespace {

// A fresh temporary directory, removed with its content.
class TempDir {
 public:
  TempDir() {
    static std::atomic<unsigned> counter{0};
    const std::string name = "varnel-system-" + std::to_string(std::random_device{}()) + "-" + std::to_string(counter++);
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string f = file(name);
    std::ofstream(f, std::ios::binary) << bytes;
    return f;
  }

 private:
  std::filesystem::path path_;
};

// Block-file-like content: a header, members separated by runs of zero bytes, bytes of
// every value, and long enough to need more than one page.
std::string sample_bytes() {
  std::string bytes = testing::block_file_bytes({"S100", "S200"});
  for (int i = 0; i < 9000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  return bytes;
}

TEST(ReadWholeFile, ReadsEveryByteIncludingZeros) {
  TempDir dir;
  const std::string bytes = sample_bytes();
  EXPECT_EQ(read_whole_file(dir.write("993001.blk", bytes)), bytes);
  const std::string one("\0", 1);
  EXPECT_EQ(read_whole_file(dir.write("one.blk", one)), one);
}

TEST(ReadWholeFile, FailuresReadAsEmpty) {
  TempDir dir;
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"empty path", ""},
      {"missing file", dir.file("missing.blk")},
      {"empty file", dir.write("empty.blk", "")},
      {"directory", dir.file("")},
      {"missing directory", dir.file("nowhere") + "\\993001.blk"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_whole_file(c.path), ByteString()) << c.what;
}

// Files of 2^31 bytes or more read as empty: their length does not fit the signed 32-bit
// count, and 4 GiB + 100 must not pass for 100 bytes. Made sparse, so they cost no disk;
// where the file system cannot, the test is skipped.
TEST(ReadWholeFile, FilesOf2GiBOrMoreReadAsEmpty) {
  TempDir dir;
  for (const long long size : {1LL << 31, (1LL << 32) + 100}) {
    const std::string path = dir.file("big.blk");
#ifdef _WIN32
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD ignored = 0;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);  // may be refused
    LONG high = static_cast<LONG>(size >> 32);
    const DWORD low = SetFilePointer(h, static_cast<LONG>(size & 0xFFFFFFFF), &high, FILE_BEGIN);
    const bool made = !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) && SetEndOfFile(h);
    CloseHandle(h);
#else
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const bool made = ftruncate(fd, static_cast<off_t>(size)) == 0;
    close(fd);
#endif
    if (!made) GTEST_SKIP() << "the file system refuses a file of " << size << " bytes";
    ASSERT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(size));
    EXPECT_EQ(read_whole_file(path), ByteString()) << size << " bytes";
    std::filesystem::remove(path);
  }
}

#ifdef _WIN32
// Another opener's handle decides: one with write access makes the file unreadable (a
// block file being rewritten is never read half-done); readers alone do not.
TEST(ReadWholeFile, OtherOpenersHandleDecides) {
  TempDir dir;
  const std::string bytes = sample_bytes();
  const std::string path = dir.write("993001.blk", bytes);
  const struct {
    const char* what;
    DWORD access;
    DWORD share;
    bool readable;
  } cases[] = {
      {"held for writing, sharing everything", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {"held for reading and writing", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {"held for reading, sharing reading", GENERIC_READ, FILE_SHARE_READ, true},
      {"held for reading, sharing everything", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {"held for reading, sharing nothing", GENERIC_READ, 0, false},
  };
  for (const auto& c : cases) {
    HANDLE other = CreateFileA(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << c.what;
    EXPECT_EQ(read_whole_file(path), c.readable ? bytes : ByteString()) << c.what;
    CloseHandle(other);
  }
  EXPECT_EQ(read_whole_file(path), bytes) << "after the other handles closed";
}

// Removes `dir` and all it holds, through the long-path form, which reaches any depth.
void remove_tree(const std::wstring& dir) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((L"\\\\?\\" + dir + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(dir + L"\\" + name);
      } else {
        DeleteFileW((L"\\\\?\\" + dir + L"\\" + name).c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW((L"\\\\?\\" + dir).c_str());
}

// Paths are opened through the wide-character calls: every spelling of a path opens what
// the ANSI call opens, and the same spellings under a folder of over 300 characters, which
// the ANSI call cannot reach at all, open the same way.
TEST(ReadWholeFile, OpensWhatTheAnsiCallOpensAndLongPathsToo) {
  TempDir dir;
  std::string long_dir = dir.file("");
  long_dir.pop_back();  // no trailing separator
  for (int i = 0; i < 4; ++i) {
    long_dir += "\\a folder of a long name " + std::string(60, 'x') + std::to_string(i);
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + std::filesystem::path(long_dir).wstring()).c_str(), nullptr));
  }
  const std::string bytes = sample_bytes();
  for (const std::string& base : {dir.file(""), long_dir + "\\"}) {
    const std::wstring sub = L"\\\\?\\" + std::filesystem::path(base + "sub").wstring();
    ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr)) << base;
    HANDLE h = CreateFileW((sub + L"\\993001.blk").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(h);
  }
  const char* const spellings[] = {
      "sub\\993001.blk", "sub/993001.blk",     "sub\\..\\sub\\993001.blk", ".\\sub\\993001.blk",
      "sub\\\\993001.blk", "sub.\\993001.blk", "sub\\993001.blk.",      "SUB\\993001.BLK",
      "sub\\99300?.blk", "sub\\99300*.blk",    "sub\\993001.blk\\",      "sub\\993002.blk",
  };
  for (const char* spelling : spellings) {
    const std::string short_path = dir.file("") + spelling;
    HANDLE h = CreateFileA(short_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool ansi_opens = h != INVALID_HANDLE_VALUE;
    if (ansi_opens) CloseHandle(h);
    const ByteString want = ansi_opens ? bytes : ByteString();
    EXPECT_EQ(read_whole_file(short_path), want) << short_path;
    const std::string long_path = long_dir + "\\" + spelling;
    EXPECT_GT(long_path.size(), 300u);
    EXPECT_EQ(read_whole_file(long_path), want) << long_path;
  }
  EXPECT_EQ(read_whole_file(long_dir + "\\sub\\993001.blk"), bytes);
  // The run-time's own removal cannot reach the long folders.
  std::string top = dir.file("");
  top.pop_back();
  remove_tree(std::filesystem::path(top).wstring());
}
#else
// The engine builds Windows paths; on POSIX "\" is the separator, so they work unchanged.
TEST(ReadWholeFile, BackslashSeparatesPathsOnPosix) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("data/b$/Block"));
  const std::string bytes = sample_bytes();
  dir.write("data/b$/Block/993001.blk", bytes);
  std::string path = dir.file("data\\b$\\Block\\993001.blk");
  EXPECT_EQ(read_whole_file(path), bytes);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(read_whole_file(path), bytes) << "every separator a backslash";
}
#endif

// The executable's own path as the C run-time got it from the command line: an independent
// source, where run_directory asks the system.
std::string executable_from_command_line() {
#ifdef _WIN32
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(__argv[0], MAX_PATH, full, nullptr);
  return n > 0 && n < MAX_PATH ? std::string(full, n) : std::string();
#else
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string argv0;
  std::getline(in, argv0, '\0');
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::canonical(argv0, ec);
  return ec ? std::string() : p.string();
#endif
}

TEST(RunDirectory, IsTheDirectoryOfTheExecutable) {
  const std::string exe = executable_from_command_line();
  if (exe.empty()) GTEST_SKIP() << "the command line does not name the executable by a path";
#ifdef _WIN32
  const char separator = '\\';
#else
  const char separator = '/';
#endif
  const size_t cut = exe.find_last_of(separator);
  ASSERT_NE(cut, std::string::npos) << exe;
  // From elsewhere, so that the current directory cannot pass for the executable's.
  TempDir elsewhere;
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere.file(""));
  const Text dir = run_directory();
  std::filesystem::current_path(cwd);
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(dir.back(), separator);
#ifdef _WIN32
  EXPECT_EQ(_stricmp(dir.c_str(), exe.substr(0, cut).c_str()), 0) << dir << " vs " << exe;
#else
  EXPECT_EQ(dir, exe.substr(0, cut));
#endif
  EXPECT_TRUE(std::filesystem::exists(dir + separator + exe.substr(cut + 1)));
}

}  // namespace
}  // namespace varnel
