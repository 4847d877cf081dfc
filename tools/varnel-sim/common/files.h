// files.h — reading and writing whole files with a reason a person can act on, on Windows
// (msvcrt) and POSIX alike.
#pragma once

#include <cstdio>
#include <string>

namespace varnel_sim {

enum class FileState { kRead, kMissing, kUnreadable };

// Reads the whole file. kMissing when it does not exist; kUnreadable with `reason`
// ("is a folder", "Permission denied", ...) when it exists but cannot be read.
FileState read_file(const std::string& path, std::string& bytes, std::string& reason);

// Reads standard input to its end, in binary.
bool read_stream(std::FILE* stream, std::string& bytes, std::string& reason);

// Writes all of `text` and flushes it; false with `reason` when any byte did not reach the
// file (a full disk shows here or at the flush).
bool write_all(std::FILE* stream, const std::string& text, std::string& reason);

// Creates or replaces `path` with `text`, checked to the close.
bool write_file(const std::string& path, const std::string& text, std::string& reason);

}  // namespace varnel_sim
