/*
 * Builds block files for tests: the header is copied as given, then each member goes through the
 * same append that piecewise fixtures use.
 */
#include "tests/support/block_file.h"

namespace varnel::testing {

void append_block_member(std::string& bytes, std::string_view member) {
  bytes += member;
  bytes.append(4, '\0');
}

std::string block_file_bytes(const std::vector<std::string>& members, std::string_view header) {
  std::string out(header);
  for (const std::string& m : members) append_block_member(out, m);
  return out;
}

}  // namespace varnel::testing
