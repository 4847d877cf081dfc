// POSIX services: a monotonic millisecond clock, the executable's own directory and
// open/read, with "\" taken as the path separator.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#include "text/system.h"

namespace varnel {

int32_t tick_count_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

Text run_directory() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return Text();
  return directory_of(TextView(buf, static_cast<size_t>(n)), '/');
}

ByteString read_whole_file(TextView path) {
  if (path.empty()) return ByteString();
  Text native(path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ByteString();
  // Closes the file on every way out, std::bad_alloc included: running out of memory is
  // not a missing file, so it reaches the engine, which then leaves its state unchanged.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  ByteString out;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= INT32_MAX) {
    out.resize(static_cast<size_t>(st.st_size));
    const ssize_t got = read(fd, out.data(), out.size());
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  return out;
}

}  // namespace varnel
