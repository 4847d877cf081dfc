// block_file.h — the bytes of a block file as the host lays it out: a four-byte header
// (which the plug-in skips), then each member code followed by four zero bytes.
//
//   block_file_bytes({"S100", "S200"})          // "\x01\0\0\0" "S100\0\0\0\0" "S200\0\0\0\0"
//   block_file_bytes({"S100"}, "HEAD")          // another header, the same records
//   std::string piece; append_block_member(piece, "S100");   // a file laid out in pieces
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnel::testing {

// The header most fixtures write; the plug-in reads past any four bytes.
inline constexpr std::string_view kBlockHeader{"\x01\x00\x00\x00", 4};

// Appends one member record: the code, then four zero bytes.
void append_block_member(std::string& bytes, std::string_view member);

// A whole block file: `header` (four bytes), then a record for each member.
std::string block_file_bytes(const std::vector<std::string>& members, std::string_view header = kBlockHeader);

}  // namespace varnel::testing
