// block_check.h — a block file as the plug-in reads it: the member text it makes of the
// file's bytes, and everything in those bytes that would surprise a user (--check).
//
// The plug-in turns a block file into a member text: the bytes after the first four, each
// group of four zero bytes made a ",", cut at the first zero byte left. A member is found
// only where its code is followed by "," in that text.
//   "\4\0\0\0" "S100\0\0\0\0S200\0\0\0\0"  -> "S100,S200,"
//   "\4\0\0\0" "S100\0\0S200\0\0\0\0"      -> "S100"   (cut: neither member is found)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "diagnosis/finding.h"
#include "input/block_file.h"

namespace varnel_sim {

// The plug-in's rule for a block code in collect mode, as messages say it.
extern const char* const kNeverFiled;  // "in collect mode the plug-in never files a block code"

// The member text the plug-in builds from a block file's bytes.
std::string member_text(std::string_view file_bytes);

// Every finding about one block file that was read, in the order of its bytes; none for a
// file that was not read (the session's warnings and --check name those by their state).
std::vector<Finding> check_block_file(const BlockFile& file);

}  // namespace varnel_sim
