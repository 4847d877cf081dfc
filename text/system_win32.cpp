// Windows services: GetTickCount, GetModuleFileNameA(NULL, ...) and one ReadFile.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "text/system.h"

namespace varnel {

int32_t tick_count_ms() { return static_cast<int32_t>(GetTickCount()); }

Text run_directory() {
  char buf[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return Text();
  return directory_of(TextView(buf, n), '\\');
}

ByteString read_whole_file(TextView path) {
  if (path.empty()) return ByteString();
  const Text z(path);  // zero-terminated for the API
  // Sharing read only: a file that another opener holds with write access cannot be
  // opened, so a block file being rewritten is never read half-done.
  HANDLE h = CreateFileA(z.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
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
