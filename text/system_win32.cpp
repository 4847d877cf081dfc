// Windows services: GetTickCount, the host's folder from GetModuleFileNameW(NULL, ...), and
// one ReadFile of a file opened with CreateFileW.
//
// Paths reach this file as bytes in the code page of the system's ANSI file calls. They are
// opened through the wide-character calls, converted from that code page exactly as the
// ANSI calls convert them, so every file the ANSI calls would open is opened alike. Two
// things the ANSI calls cannot do are done as well: the host's folder is used as the system
// names it, also when that code page cannot spell its name, and a path of MAX_PATH
// characters or more is opened through the long-path form.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "text/system.h"

namespace varnel {
namespace {

// The code page of the ANSI file calls: the ANSI one, or the OEM one once the process has
// called SetFileApisToOEM.
UINT file_code_page() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

std::wstring widen(TextView bytes) {
  if (bytes.empty()) return std::wstring();
  const UINT cp = file_code_page();
  const int size = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(cp, 0, bytes.data(), size, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(cp, 0, bytes.data(), size, &wide[0], n);
  return wide;
}

Text narrow(const std::wstring& wide) {
  if (wide.empty()) return Text();
  const UINT cp = file_code_page();
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(cp, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return Text();
  Text bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(cp, 0, wide.data(), size, &bytes[0], n, nullptr, nullptr);
  return bytes;
}

// The folder of the host's executable as the system names it, and the same folder spelt in
// the file calls' code page, as the ANSI calls spell it. Both empty when the path cannot be
// had or holds no "\".
struct HostFolder {
  std::wstring wide;
  Text bytes;
};

HostFolder host_folder() {
  HostFolder folder;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return folder;
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    // Cut short (Windows XP says so only by filling the buffer): a longer one. No path is
    // longer than 32,767 characters.
    if (path.size() > 32767) return folder;
    path.resize(path.size() * 2);
  }
  // UTF-16 has no second bytes that could pass for "\": the last one is the separator.
  const size_t cut = path.rfind(L'\\');
  if (cut == std::wstring::npos) return folder;
  folder.wide = path.substr(0, cut);
  folder.bytes = narrow(folder.wide);
  return folder;
}

// The wide form of `path`. A path that begins with the host's folder as the ANSI calls spell
// it gets the folder as the system names it: the same characters whenever that code page
// can spell them, and the real folder where the ANSI spelling has lost characters (which
// would name no folder, or another one).
std::wstring wide_path(TextView path) {
  const HostFolder folder = host_folder();
  const TextView prefix = folder.bytes;
  if (!prefix.empty() && path.substr(0, prefix.size()) == prefix &&
      (path.size() == prefix.size() || path[prefix.size()] == '\\')) {
    return folder.wide + widen(path.substr(prefix.size()));
  }
  return widen(path);
}

// The name to give CreateFileW. The ANSI calls open paths shorter than MAX_PATH characters,
// and CreateFileW opens those alike as they are. A longer one takes the long-path prefix,
// which also turns off the system's tidying of the path, so its full form (GetFullPathNameW:
// relative parts resolved, "." and ".." folded, "/" read as "\") is taken first.
std::wstring openable(const std::wstring& path) {
  if (path.size() < MAX_PATH) return path;
  const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return path;
  std::wstring full(need, L'\0');
  const DWORD n = GetFullPathNameW(path.c_str(), need, &full[0], nullptr);
  if (n == 0 || n >= need) return path;
  full.resize(n);
  if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0) return full;
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace

int32_t tick_count_ms() { return static_cast<int32_t>(GetTickCount()); }

Text run_directory() { return host_folder().bytes; }

ByteString read_whole_file(TextView path) {
  // The path ends at a zero byte, as the system's zero-terminated form would end it.
  path = path.substr(0, path.find('\0'));
  if (path.empty()) return ByteString();
  const std::wstring name = openable(wide_path(path));
  // Sharing read only: a file that another opener holds with write access cannot be
  // opened, so a block file being rewritten is never read half-done.
  HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ByteString();
  // Closes the file on every way out, std::bad_alloc included: running out of memory is
  // not a missing file, so it reaches the engine, which then leaves its state unchanged.
  struct Closer {
    HANDLE h;
    ~Closer() { CloseHandle(h); }
  } closer{h};
  ByteString out;
  LONG high = 0;
  SetLastError(NO_ERROR);
  const DWORD low = SetFilePointer(h, 0, &high, FILE_END);
  const bool size_ok = !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
  // The full 64-bit size: 2^31 bytes or more is refused, not read by its low word.
  if (size_ok && high == 0 && low > 0 && low <= 0x7FFFFFFFu &&
      SetFilePointer(h, 0, nullptr, FILE_BEGIN) == 0) {
    out.resize(low);
    DWORD got = 0;
    if (!ReadFile(h, &out[0], low, &got, nullptr)) got = 0;
    out.resize(got);
  }
  return out;
}

}  // namespace varnel
