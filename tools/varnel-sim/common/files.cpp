/*
 * Moves whole files between disk and strings, turning each failure into a reason from errno or a
 * fixed text. read_file and write_file open and close the file around read_stream and write_all,
 * which also work on a stream the caller already has open.
 */
#include "common/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace varnel_sim {

FileState read_file(const std::string& path, std::string& bytes, std::string& reason) {
  bytes.clear();
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileState::kMissing;
    reason = std::strerror(errno);
    return FileState::kUnreadable;
  }
  // Tested ahead of fopen, because POSIX systems can open a folder for reading and fail only at
  // the read.
  if ((info.st_mode & S_IFMT) == S_IFDIR) {
    reason = "it is a folder";
    return FileState::kUnreadable;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    reason = std::strerror(errno);
    return FileState::kUnreadable;
  }
  const bool ok = read_stream(file, bytes, reason);
  std::fclose(file);
  return ok ? FileState::kRead : FileState::kUnreadable;
}

// Appends to `bytes` without clearing it; read_file clears it first.
bool read_stream(std::FILE* stream, std::string& bytes, std::string& reason) {
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, n);
  if (std::ferror(stream)) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

bool write_all(std::FILE* stream, const std::string& text, std::string& reason) {
  // Cleared so that an old errno is not reported when the failing call sets none.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0) {
    reason = errno != 0 ? std::strerror(errno) : "write error";
    return false;
  }
  return true;
}

bool write_file(const std::string& path, const std::string& text, std::string& reason) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    reason = std::strerror(errno);
    return false;
  }
  const bool written = write_all(file, text, reason);
  errno = 0;
  // Closing can still fail after a good flush. When write_all has already failed, its reason is
  // kept.
  if (std::fclose(file) != 0 && written) {
    reason = errno != 0 ? std::strerror(errno) : "write error";
    return false;
  }
  return written;
}

}  // namespace varnel_sim
